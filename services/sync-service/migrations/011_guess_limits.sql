-- Limits on guessing: wrong passwords and challenges spent on wrong second-factor codes are counted
-- per sign-in user, and each one past the free ones blocks the next attempt for a growing time.

create table auth.guess_limits (
  user_id uuid not null references auth.users (id) on delete cascade,
  kind text not null check (kind in ('password', 'totp')),
  failures integer not null default 0,
  blocked_until timestamptz,
  primary key (user_id, kind)
);

alter table auth.mfa_challenges add column failed_attempts integer not null default 0;
