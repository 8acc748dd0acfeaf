-- The account tables the front end reads and writes through /rest/v1.

create function service.stamp_changed_at() returns trigger
language plpgsql
as $$
begin
  new.changed_at := service.next_change_stamp(new.user_pubkey);
  return new;
end
$$;

create function service.stamp_updated_at() returns trigger
language plpgsql
as $$
begin
  new.updated_at := clock_timestamp();
  return new;
end
$$;

create table public.notes (
  id uuid primary key,
  user_pubkey text not null check (user_pubkey ~ '^[0-9a-f]{64}$'),
  ciphertext text,
  nonce text not null,
  key_epoch integer check (key_epoch >= 1),
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  changed_at timestamptz not null default now(),
  deleted_at timestamptz,
  delete_seal text,
  in_storage boolean not null default false,
  client_bind smallint,
  constraint notes_ciphertext_max_1mb check (ciphertext is null or length(ciphertext) <= 1048576),
  constraint notes_body_present check (deleted_at is not null or in_storage or ciphertext is not null)
);
create index notes_pull on public.notes (user_pubkey, changed_at, id);
create trigger notes_changed_at before insert or update on public.notes
  for each row execute function service.stamp_changed_at();

create table public.note_versions (
  id uuid primary key default gen_random_uuid(),
  note_id uuid not null,
  user_pubkey text not null check (user_pubkey ~ '^[0-9a-f]{64}$'),
  ciphertext text,
  nonce text not null,
  key_epoch integer check (key_epoch >= 1),
  in_storage boolean not null default false,
  retired_at timestamptz,
  created_at timestamptz not null default now(),
  changed_at timestamptz not null default now(),
  constraint note_versions_ciphertext_max_1mb check (ciphertext is null or length(ciphertext) <= 1048576),
  constraint note_versions_body_present check (in_storage or ciphertext is not null)
);
create index note_versions_by_note on public.note_versions (user_pubkey, note_id, created_at);
create trigger note_versions_changed_at before insert or update on public.note_versions
  for each row execute function service.stamp_changed_at();
-- The version's time is the service's, never the sender's.
create function service.stamp_created_at() returns trigger
language plpgsql
as $$
begin
  new.created_at := clock_timestamp();
  return new;
end
$$;
create trigger note_versions_created_at before insert on public.note_versions
  for each row execute function service.stamp_created_at();

create table public.user_settings (
  user_pubkey text primary key check (user_pubkey ~ '^[0-9a-f]{64}$'),
  ciphertext text not null,
  nonce text not null,
  key_epoch integer check (key_epoch >= 1),
  updated_at timestamptz not null default now()
);
create trigger user_settings_updated_at before insert or update on public.user_settings
  for each row execute function service.stamp_updated_at();

create table public.own_storage_records (
  user_pubkey text primary key check (user_pubkey ~ '^[0-9a-f]{64}$'),
  ciphertext text not null,
  nonce text not null,
  key_epoch integer check (key_epoch >= 1),
  updated_at timestamptz not null default now()
);
create trigger own_storage_records_updated_at before insert or update on public.own_storage_records
  for each row execute function service.stamp_updated_at();

create table public.pending_storage_gc (
  user_pubkey text not null check (user_pubkey ~ '^[0-9a-f]{64}$'),
  name text not null check (length(name) between 1 and 1024),
  queued_at timestamptz not null default now(),
  primary key (user_pubkey, name)
);

create table public.pending_blob_gc (
  user_pubkey text not null check (user_pubkey ~ '^[0-9a-f]{64}$'),
  uuid uuid not null,
  queued_at timestamptz not null default now(),
  primary key (user_pubkey, uuid)
);

create table public.pubkey_quotas (
  user_pubkey text primary key check (user_pubkey ~ '^[0-9a-f]{64}$'),
  max_notes integer not null default 100000,
  max_total_bytes bigint not null default 10737418240,
  max_image_bytes bigint not null default 5368709120,
  note_count integer not null default 0,
  total_bytes bigint not null default 0,
  image_bytes bigint not null default 0,
  quota_exceeded_since timestamptz,
  updated_at timestamptz not null default now()
);

create table public.devices (
  pubkey text not null check (pubkey ~ '^[0-9a-f]{64}$'),
  user_pubkey text generated always as (pubkey) stored,
  device_id text not null check (device_id ~ '^[0-9a-f]{32}$'),
  device_name text not null default '',
  platform text not null default '',
  device_group text,
  app_version text,
  distribution text,
  fingerprint_hashes jsonb,
  created_at timestamptz not null default now(),
  last_seen_at timestamptz not null default now(),
  revoked_at timestamptz,
  primary key (pubkey, device_id)
);

create table public.extension_tokens (
  id uuid primary key default gen_random_uuid(),
  user_pubkey text not null check (user_pubkey ~ '^[0-9a-f]{64}$'),
  label text not null default '',
  client text not null check (client in ('cli', 'browser')),
  created_at timestamptz not null default now(),
  revoked_at timestamptz
);

create table public.admin_events (
  id bigserial primary key,
  user_pubkey text default auth.pubkey(),
  type text not null check (length(type) <= 64),
  source text check (length(source) <= 64),
  created_at timestamptz not null default now()
);

create table service.burn_notes (
  id uuid primary key,
  ciphertext text not null check (length(ciphertext) <= 65536),
  lifetime_hours integer not null check (lifetime_hours in (1, 24, 72, 168)),
  created_at timestamptz not null default now(),
  expires_at timestamptz not null
);

-- Keeps the account's note count and note bytes as rows change, and refuses a note past the limit.
create function service.count_notes() returns trigger
language plpgsql security definer set search_path = pg_catalog
as $$
declare
  v_old_live integer := case when tg_op = 'UPDATE' and old.deleted_at is null then 1 else 0 end;
  v_new_live integer := case when new.deleted_at is null then 1 else 0 end;
  v_bytes bigint := length(coalesce(new.ciphertext, ''))
                    - case when tg_op = 'UPDATE' then length(coalesce(old.ciphertext, '')) else 0 end;
  v_quota public.pubkey_quotas;
begin
  insert into public.pubkey_quotas (user_pubkey) values (new.user_pubkey) on conflict do nothing;
  update public.pubkey_quotas q
     set note_count = greatest(0, q.note_count + v_new_live - v_old_live),
         total_bytes = greatest(0, q.total_bytes + v_bytes),
         updated_at = clock_timestamp()
   where q.user_pubkey = new.user_pubkey
  returning * into v_quota;
  if v_new_live > v_old_live and v_quota.note_count > v_quota.max_notes then
    raise exception 'Quota exceeded: note count' using errcode = 'P0001';
  end if;
  if v_bytes > 0 and v_quota.total_bytes > v_quota.max_total_bytes then
    raise exception 'Quota exceeded: total bytes' using errcode = 'P0001';
  end if;
  return new;
end
$$;

create trigger notes_quota after insert or update of ciphertext, deleted_at on public.notes
  for each row execute function service.count_notes();

-- Every account table: one account's rows, and only through its own session.
do $$
declare
  t text;
  k text;
begin
  foreach t in array array['notes', 'note_versions', 'user_settings', 'own_storage_records',
                           'pending_storage_gc', 'pending_blob_gc', 'extension_tokens'] loop
    execute format('alter table public.%I enable row level security', t);
    execute format('create policy account_rows on public.%I for all to authenticated
                    using (user_pubkey = (select service.session_account())) with check (user_pubkey = (select service.session_account()))', t);
    execute format('grant select, insert, update, delete on public.%I to authenticated', t);
  end loop;
end
$$;

-- Quotas and devices are kept by the service: readable, never written directly.
alter table public.pubkey_quotas enable row level security;
create policy account_rows on public.pubkey_quotas for select to authenticated using (user_pubkey = (select service.session_account()));
grant select on public.pubkey_quotas to authenticated;

alter table public.devices enable row level security;
create policy account_rows on public.devices for select to authenticated using (pubkey = (select service.session_account()));
grant select on public.devices to authenticated;

alter table public.admin_events enable row level security;
create policy own_events on public.admin_events for insert to authenticated with check (user_pubkey = (select service.session_account()));
grant insert on public.admin_events to authenticated;
grant usage on sequence public.admin_events_id_seq to authenticated;

-- Rows that a session may change only in some columns.
revoke update on public.notes from authenticated;
grant update (ciphertext, nonce, key_epoch, updated_at, deleted_at, delete_seal, in_storage, client_bind)
  on public.notes to authenticated;
revoke update on public.note_versions from authenticated;
grant update (ciphertext, nonce, key_epoch, in_storage) on public.note_versions to authenticated;

grant usage on schema public to anon, authenticated;
