-- Blob bucket objects. Object names are the account key, "/" and the blob's uuid; the service
-- checks the name's owner before any read or write.

create schema storage;

create table storage.objects (
  bucket_id text not null,
  name text not null,
  user_pubkey text not null,
  content_type text not null default 'application/octet-stream',
  data bytea not null,
  size bigint generated always as (octet_length(data)) stored,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  primary key (bucket_id, name)
);
create index objects_by_account on storage.objects (user_pubkey, bucket_id, name);

alter table storage.objects enable row level security;
create policy account_objects on storage.objects for all to authenticated
  using (user_pubkey = (select service.session_account()) and split_part(name, '/', 1) = user_pubkey)
  with check (user_pubkey = (select service.session_account()) and split_part(name, '/', 1) = user_pubkey);
grant usage on schema storage to authenticated;
grant select, insert, update, delete on storage.objects to authenticated;
