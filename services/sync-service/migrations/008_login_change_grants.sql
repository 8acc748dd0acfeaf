-- Authorisations of changes to an account's sign-in factors, each signed by the account's key
-- through the account-logins exchange and spent by the one change it allows.

create table service.login_change_grants (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references auth.users (id) on delete cascade,
  session_id uuid not null,
  operation text not null check (operation in ('enroll-mfa', 'unenroll-mfa')),
  -- The factor an unenrolment names; an enrolment names none (its factor exists before it is confirmed).
  factor_id uuid,
  expires_at timestamptz not null,
  used_at timestamptz
);
create index login_change_grants_session on service.login_change_grants (session_id);
revoke all on service.login_change_grants from anon, authenticated;
