-- The files host: blob objects keyed by account and uuid, beside the "encrypted-images" bucket.
-- An object's bytes are kept as numbered pieces (one per upload part), so a finished multipart
-- upload becomes the object without copying and a range read touches only the pieces it needs.

create table storage.files (
  user_pubkey text not null check (user_pubkey ~ '^[0-9a-f]{64}$'),
  uuid uuid not null,
  size bigint not null check (size >= 0),
  -- 2 when the object ends with the trailer of the chunked format, else 1.
  format smallint not null default 1 check (format in (1, 2)),
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  primary key (user_pubkey, uuid)
);

create table storage.file_pieces (
  user_pubkey text not null,
  uuid uuid not null,
  piece integer not null check (piece >= 1),
  start_at bigint not null check (start_at >= 0),
  data bytea not null,
  primary key (user_pubkey, uuid, piece),
  foreign key (user_pubkey, uuid) references storage.files (user_pubkey, uuid) on delete cascade
);
-- Sealed bytes do not compress; kept uncompressed, a slice is read without the whole piece.
alter table storage.file_pieces alter column data set storage external;

create table storage.file_uploads (
  upload_id uuid primary key default gen_random_uuid(),
  user_pubkey text not null check (user_pubkey ~ '^[0-9a-f]{64}$'),
  uuid uuid not null,
  size bigint not null check (size > 0),
  parts integer not null check (parts between 1 and 10000),
  overwrite boolean not null,
  created_at timestamptz not null default now()
);
create index file_uploads_by_object on storage.file_uploads (user_pubkey, uuid);

create table storage.file_upload_parts (
  upload_id uuid not null references storage.file_uploads (upload_id) on delete cascade,
  user_pubkey text not null,
  part_number integer not null check (part_number between 1 and 10000),
  sha256 text not null check (sha256 ~ '^[0-9a-f]{64}$'),
  data bytea not null,
  primary key (upload_id, part_number)
);
alter table storage.file_upload_parts alter column data set storage external;

alter table storage.files enable row level security;
alter table storage.file_pieces enable row level security;
alter table storage.file_uploads enable row level security;
alter table storage.file_upload_parts enable row level security;
create policy account_files on storage.files for all to authenticated
  using (user_pubkey = (select service.session_account()))
  with check (user_pubkey = (select service.session_account()));
create policy account_file_pieces on storage.file_pieces for all to authenticated
  using (user_pubkey = (select service.session_account()))
  with check (user_pubkey = (select service.session_account()));
create policy account_file_uploads on storage.file_uploads for all to authenticated
  using (user_pubkey = (select service.session_account()))
  with check (user_pubkey = (select service.session_account()));
create policy account_file_upload_parts on storage.file_upload_parts for all to authenticated
  using (user_pubkey = (select service.session_account()))
  with check (user_pubkey = (select service.session_account()));
grant select, insert, update, delete on storage.files, storage.file_pieces, storage.file_uploads,
  storage.file_upload_parts to authenticated;

-- Whether the account's picture allowance has room for this many more bytes.
create function service.files_room(p_growth bigint) returns boolean
language plpgsql volatile security definer set search_path = pg_catalog
as $$
declare
  v_pubkey text := service.require_account();
  v_quota public.pubkey_quotas;
begin
  if p_growth <= 0 then
    return true;
  end if;
  if not exists (select 1 from public.pubkey_quotas q where q.user_pubkey = v_pubkey) then
    perform service.recount_quota(v_pubkey, null);
  end if;
  select * into v_quota from public.pubkey_quotas q where q.user_pubkey = v_pubkey;
  return v_quota.image_bytes + p_growth <= v_quota.max_image_bytes;
end
$$;
grant execute on function service.files_room(bigint) to authenticated;

-- A deleted account keeps nothing on the files host either.
create function service.drop_deleted_account_files() returns trigger
language plpgsql security definer set search_path = pg_catalog
as $$
begin
  delete from storage.file_uploads where user_pubkey = new.account_id;
  delete from storage.files where user_pubkey = new.account_id;
  return null;
end
$$;
create trigger accounts_drop_files after update of deleted_at on service.accounts
  for each row when (new.deleted_at is not null and old.deleted_at is null)
  execute function service.drop_deleted_account_files();

-- The files host stands in front of both stores: a uuid counts once, the files host's copy first.
create or replace function public.blob_exists(p_uuid uuid) returns jsonb
language plpgsql stable
as $$
declare
  v_pubkey text := service.require_account();
begin
  return jsonb_build_object(
    'in_r2', exists (select 1 from storage.files f where f.user_pubkey = v_pubkey and f.uuid = p_uuid),
    'in_supabase', exists (
      select 1 from storage.objects o
       where o.bucket_id = 'encrypted-images' and o.name = v_pubkey || '/' || p_uuid::text));
end
$$;

create or replace function public.blob_list(p_after uuid default null, p_limit integer default 1000)
returns table (uuid uuid, size bigint, created_at timestamptz, updated_at timestamptz)
language plpgsql stable
as $$
declare
  v_pubkey text := service.require_account();
begin
  if p_limit is null or p_limit < 1 or p_limit > 1000 then
    raise exception 'p_limit must be between 1 and 1000' using errcode = '22023';
  end if;
  return query
    select b.uuid, b.size, b.created_at, b.updated_at
      from (select f.uuid, f.size, f.created_at, f.updated_at
              from storage.files f where f.user_pubkey = v_pubkey
            union all
            select split_part(o.name, '/', 2)::uuid, o.size, o.created_at, o.updated_at
              from storage.objects o
             where o.bucket_id = 'encrypted-images' and o.user_pubkey = v_pubkey
               and split_part(o.name, '/', 2) ~ '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
               and not exists (select 1 from storage.files f
                                where f.user_pubkey = v_pubkey and f.uuid::text = split_part(o.name, '/', 2))) b
     where p_after is null or b.uuid > p_after
     order by b.uuid
     limit p_limit;
end
$$;

create or replace function service.recount_quota(p_pubkey text, p_pending_gc uuid[]) returns jsonb
language plpgsql volatile security definer set search_path = pg_catalog
as $$
declare
  v_notes integer;
  v_note_bytes bigint;
  v_image_bytes bigint;
begin
  select count(*), coalesce(sum(length(coalesce(n.ciphertext, ''))), 0) into v_notes, v_note_bytes
    from public.notes n where n.user_pubkey = p_pubkey and n.deleted_at is null;
  select coalesce(sum(b.size), 0) into v_image_bytes
    from (select f.uuid::text as uuid, f.size from storage.files f where f.user_pubkey = p_pubkey
          union all
          select split_part(o.name, '/', 2), o.size from storage.objects o
           where o.user_pubkey = p_pubkey
             and not exists (select 1 from storage.files f
                              where f.user_pubkey = p_pubkey and f.uuid::text = split_part(o.name, '/', 2))) b
   where not (b.uuid = any (coalesce(p_pending_gc::text[], '{}'::text[])));
  insert into public.pubkey_quotas as q (user_pubkey, note_count, total_bytes, image_bytes, updated_at)
  values (p_pubkey, v_notes, v_note_bytes + v_image_bytes, v_image_bytes, clock_timestamp())
  on conflict (user_pubkey) do update
    set note_count = excluded.note_count, total_bytes = excluded.total_bytes,
        image_bytes = excluded.image_bytes, updated_at = excluded.updated_at,
        quota_exceeded_since = case
          when excluded.note_count > q.max_notes or excluded.total_bytes > q.max_total_bytes
            then coalesce(q.quota_exceeded_since, clock_timestamp())
          end;
  return service.quota_json(p_pubkey);
end
$$;
