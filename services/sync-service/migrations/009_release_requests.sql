-- Requests to release a custodial account's phrase to a new device. A request is opened by a
-- sign-in through a connected login (Google, Apple, GitHub), which this service does not offer;
-- `service.open_release_request` is where such a sign-in would open one. The account's signed-in
-- devices see it (pending list, tick) and allow or deny it with a signed decision; a request with a
-- wait time is released when the wait ends unless denied.

create table service.release_requests (
  id uuid primary key default gen_random_uuid(),
  account_id text not null references service.accounts (account_id) on delete cascade,
  at timestamptz not null default now(),
  until timestamptz,
  decision text check (decision in ('allow', 'deny')),
  decided_at timestamptz,
  check ((decision is null) = (decided_at is null))
);
create index release_requests_account on service.release_requests (account_id, at);
revoke all on service.release_requests from anon, authenticated;

create function service.open_release_request(p_account text, p_wait interval default null) returns uuid
language sql volatile security definer set search_path = pg_catalog
as $$
  insert into service.release_requests (account_id, until)
  select a.account_id, case when p_wait is null then null else now() + p_wait end
    from service.accounts a where a.account_id = p_account and a.custodial and a.deleted_at is null
  returning id
$$;
revoke execute on function service.open_release_request(text, interval) from public;

-- When the phrase went out: at an allowing decision, or when the wait ended without a denial.
create function service.release_time(r service.release_requests) returns timestamptz
language sql stable set search_path = pg_catalog
as $$
  select case
    when r.decision = 'allow' then r.decided_at
    when r.decision is null and r.until is not null and r.until <= now() then r.until
  end
$$;

create view service.pending_release_requests as
  select r.* from service.release_requests r join service.accounts a on a.account_id = r.account_id
   where a.custodial and r.decision is null and (r.until is null or r.until > now());
revoke all on service.pending_release_requests from anon, authenticated;

-- Dropping custody ends the requests still open: there is no phrase left to release.
create function service.close_release_requests() returns trigger
language plpgsql security definer set search_path = pg_catalog
as $$
begin
  update service.release_requests set decision = 'deny', decided_at = now()
   where account_id = new.account_id and decision is null and (until is null or until > now());
  return new;
end
$$;
create trigger accounts_close_release_requests after update of custodial on service.accounts
  for each row when (old.custodial and not new.custodial)
  execute function service.close_release_requests();

create or replace function public.custodial_release_pending() returns jsonb
language plpgsql stable security definer set search_path = pg_catalog
as $$
declare
  v_pubkey text := service.require_account();
begin
  return coalesce((
    select jsonb_agg(jsonb_build_object('id', p.id::text, 'at', p.at, 'until', p.until) order by p.at, p.id)
      from service.pending_release_requests p where p.account_id = v_pubkey), '[]'::jsonb);
end
$$;

create or replace function public.custodial_release_notices(p_since timestamptz default null) returns jsonb
language plpgsql stable security definer set search_path = pg_catalog
as $$
declare
  v_pubkey text := service.require_account();
  v_now timestamptz := clock_timestamp();
begin
  return jsonb_build_object('now', v_now, 'times', coalesce((
    select jsonb_agg(t.released order by t.released)
      from (select service.release_time(r) as released from service.release_requests r where r.account_id = v_pubkey) t
     where t.released is not null and t.released <= v_now and (p_since is null or t.released > p_since)), '[]'::jsonb));
end
$$;

-- The tick carries the oldest open request when the device asks for custody news, so devices
-- learn of a request without polling the pending list.
alter function public.sync_tick(text, text, uuid, text, boolean) rename to sync_tick_without_custody;
alter function public.sync_tick_without_custody(text, text, uuid, text, boolean) set schema service;
revoke execute on function service.sync_tick_without_custody(text, text, uuid, text, boolean) from public, authenticated;

create function public.sync_tick(p_device_id text, p_notes_at text default null, p_notes_id uuid default null,
                                 p_app_version text default null, p_want_custodial boolean default false)
returns jsonb
language plpgsql volatile security definer set search_path = pg_catalog
as $$
declare
  v_answer jsonb := service.sync_tick_without_custody(p_device_id, p_notes_at, p_notes_id, p_app_version, p_want_custodial);
  v_request service.pending_release_requests;
begin
  if v_answer ->> 'status' is distinct from 'ok' or not coalesce(p_want_custodial, false) then
    return v_answer;
  end if;
  select * into v_request from service.pending_release_requests p
   where p.account_id = auth.pubkey() order by p.at, p.id limit 1;
  if not found then
    return v_answer;
  end if;
  return v_answer || jsonb_build_object(
    'custodial_release_id', v_request.id::text,
    'custodial_release_wait_until', case when v_request.until is null then null
                                         else to_char(v_request.until at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"Z"') end);
end
$$;
revoke execute on function public.sync_tick(text, text, uuid, text, boolean) from public;
grant execute on function public.sync_tick(text, text, uuid, text, boolean), public.custodial_release_pending(),
  public.custodial_release_notices(timestamptz) to authenticated;
