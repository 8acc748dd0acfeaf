-- What paired browser extensions and command-line clients leave for the account: the inbox of sealed
-- items, the account's logins key tag, and the logins copy rows; and the tick's counters over them.

alter table public.extension_tokens
  add column key_tag text check (key_tag ~ '^[0-9a-f]{32}$'),
  add column logins boolean not null default false,
  add column clips boolean not null default true;

create table public.extension_accounts (
  user_pubkey text primary key check (user_pubkey ~ '^[0-9a-f]{64}$'),
  key_tag text check (key_tag ~ '^[0-9a-f]{32}$'),
  updated_at timestamptz not null default now()
);

create table public.extension_inbox (
  id uuid primary key default gen_random_uuid(),
  user_pubkey text not null check (user_pubkey ~ '^[0-9a-f]{64}$'),
  kind text not null check (length(kind) between 1 and 32),
  payload text not null check (length(payload) <= 16777216),
  client text not null check (client in ('cli', 'browser')),
  token_id uuid,
  created_at timestamptz not null default clock_timestamp(),
  claimed_by text,
  claimed_at timestamptz
);
create index extension_inbox_order on public.extension_inbox (user_pubkey, created_at, id);

create table public.extension_logins (
  id uuid primary key,
  user_pubkey text not null check (user_pubkey ~ '^[0-9a-f]{64}$'),
  key_tag text not null check (key_tag ~ '^[0-9a-f]{32}$'),
  ciphertext text not null default '',
  nonce text not null default '',
  deleted boolean not null default false,
  updated_at timestamptz not null default clock_timestamp(),
  check (not deleted or (ciphertext = '' and nonce = ''))
);

create trigger extension_logins_updated before insert or update on public.extension_logins
  for each row execute function service.stamp_updated_at();

do $$
declare
  t text;
begin
  foreach t in array array['extension_inbox', 'extension_logins'] loop
    execute format('alter table public.%I enable row level security', t);
    execute format('create policy account_rows on public.%I for all to authenticated
                    using (user_pubkey = (select service.session_account())) with check (user_pubkey = (select service.session_account()))', t);
    execute format('grant select, insert, update, delete on public.%I to authenticated', t);
  end loop;
end
$$;
-- Claims are made through extension_inbox_claim only.
revoke update on public.extension_inbox from authenticated;

alter table public.extension_accounts enable row level security;
create policy account_rows on public.extension_accounts for select to authenticated
  using (user_pubkey = (select service.session_account()));
grant select on public.extension_accounts to authenticated;

-- Claims rows for one device: rows nobody holds, rows this device already holds, and rows whose claim is
-- older than fifteen minutes (their device went away before settling them). Answers the ids it got.
create function public.extension_inbox_claim(p_ids uuid[], p_device text) returns uuid[]
language plpgsql volatile security definer set search_path = pg_catalog
as $$
declare
  v_pubkey text := service.require_account();
  v_got uuid[];
begin
  if p_device is null or p_device !~ '^[0-9a-f]{32}$' then
    raise exception 'invalid device id' using errcode = '22023';
  end if;
  with claimed as (
    update public.extension_inbox i
       set claimed_by = p_device, claimed_at = clock_timestamp()
     where i.user_pubkey = v_pubkey
       and i.id = any (coalesce(p_ids, '{}'))
       and (i.claimed_by is null or i.claimed_by = p_device or i.claimed_at < clock_timestamp() - interval '15 minutes')
    returning i.id)
  select coalesce(array_agg(id order by id), '{}') into v_got from claimed;
  return v_got;
end
$$;

create function public.extension_inbox_now() returns text
language sql stable security definer set search_path = pg_catalog
as $$
  select to_char(clock_timestamp() at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"');
$$;

-- The tick's extension counters: the inbox rows, the account's key tag, a digest of the tokens (so a paired,
-- removed or changed token shows as a new value), and the logins copy rows.
create function service.extension_counters(p_pubkey text) returns jsonb
language sql stable security definer set search_path = pg_catalog
as $$
  select jsonb_build_object(
    'inbox_count', (select count(*) from public.extension_inbox i where i.user_pubkey = p_pubkey),
    'inbox_max_at', (select to_char(max(i.created_at) at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"Z"')
                       from public.extension_inbox i where i.user_pubkey = p_pubkey),
    'ext_key_tag', (select a.key_tag from public.extension_accounts a where a.user_pubkey = p_pubkey),
    'ext_sig', coalesce((select md5(string_agg(concat_ws(':', t.id, t.client, t.logins, t.clips, coalesce(t.key_tag, ''),
                                                         coalesce(t.revoked_at::text, '')), ',' order by t.id))
                           from public.extension_tokens t where t.user_pubkey = p_pubkey), ''),
    'ext_copy_count', (select count(*) from public.extension_logins l where l.user_pubkey = p_pubkey),
    'ext_copy_max_at', (select to_char(max(l.updated_at) at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"Z"')
                          from public.extension_logins l where l.user_pubkey = p_pubkey));
$$;

create or replace function public.sync_tick(p_device_id text, p_notes_at text default null, p_notes_id uuid default null,
                                            p_app_version text default null, p_want_custodial boolean default false)
returns jsonb
language plpgsql volatile security definer set search_path = pg_catalog
as $$
declare
  v_pubkey text;
  v_seen text;
  v_at timestamptz;
  v_changed boolean;
  v_settings public.user_settings;
begin
  begin
    v_pubkey := service.require_account();
  exception when sqlstate 'PT403' then
    if sqlerrm = 'phrase_replaced' then
      return jsonb_build_object('status', 'phrase_replaced');
    end if;
    raise;
  end;
  v_seen := service.device_seen(v_pubkey, p_device_id, p_app_version);
  if v_seen = 'revoked' then
    return jsonb_build_object('status', 'revoked');
  end if;
  v_at := p_notes_at::timestamptz;
  select exists (
    select 1 from public.notes n
     where n.user_pubkey = v_pubkey
       and (v_at is null
            or n.changed_at > v_at
            or (p_notes_id is not null and n.changed_at = v_at and n.id > p_notes_id)))
    into v_changed;
  select * into v_settings from public.user_settings s where s.user_pubkey = v_pubkey;
  if not exists (select 1 from public.pubkey_quotas q where q.user_pubkey = v_pubkey) then
    perform service.recount_quota(v_pubkey, null);
  end if;
  return jsonb_build_object(
    'status', 'ok',
    'notes_changed', v_changed,
    'settings_nonce', v_settings.nonce,
    'settings_key_epoch', v_settings.key_epoch,
    'quota', service.quota_json(v_pubkey),
    'custodial_release_id', null,
    'custodial_release_wait_until', null) || service.extension_counters(v_pubkey);
end
$$;

revoke execute on all functions in schema public from public;
grant execute on all functions in schema public to authenticated;
grant execute on function public.burn_note_exists(uuid), public.consume_burn_note(uuid) to anon;
