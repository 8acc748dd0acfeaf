-- Remote procedures under /rest/v1/rpc. Each one names its account through service.require_account()
-- and runs with the caller's rights unless it must read service tables.

create function public.tombstone_notes(p_ids uuid[], p_seals text[]) returns setof uuid
language plpgsql volatile
as $$
declare
  v_pubkey text := service.require_account();
begin
  if p_seals is not null and coalesce(array_length(p_seals, 1), 0) <> coalesce(array_length(p_ids, 1), 0) then
    raise exception 'p_seals must match p_ids' using errcode = '22023';
  end if;
  return query
    update public.notes n
       set deleted_at = clock_timestamp(),
           delete_seal = s.seal,
           ciphertext = null,
           in_storage = false
      from unnest(p_ids, coalesce(p_seals, array_fill(null::text, array[coalesce(array_length(p_ids, 1), 0)])))
           as s(id, seal)
     where n.id = s.id and n.user_pubkey = v_pubkey and n.deleted_at is null
    returning n.id;
end
$$;

create function public.account_key_ring() returns jsonb
language plpgsql stable security definer set search_path = pg_catalog
as $$
declare
  v_pubkey text := service.require_account();
  v_account service.accounts;
begin
  select * into v_account from service.accounts a where a.account_id = v_pubkey;
  return jsonb_build_object(
    'epoch', v_account.epoch,
    'key_ring', case when v_account.epoch > 1 then v_account.key_ring end,
    'rotated_at', v_account.rotated_at);
end
$$;

create function public.account_status() returns jsonb
language plpgsql stable security definer set search_path = pg_catalog
as $$
declare
  v_pubkey text := service.require_account();
  v_account service.accounts;
begin
  select * into v_account from service.accounts a where a.account_id = v_pubkey;
  return jsonb_build_object(
    'account_id', v_account.account_id,
    'managed', true,
    'deleted', v_account.deleted_at is not null,
    'canonical_user_id', v_account.owner_user,
    'custodial', v_account.custodial,
    'epoch', v_account.epoch);
end
$$;

create function service.quota_json(p_pubkey text) returns jsonb
language sql stable security definer set search_path = pg_catalog
as $$
  select jsonb_build_object(
    'max_notes', q.max_notes, 'max_total_bytes', q.max_total_bytes, 'max_image_bytes', q.max_image_bytes,
    'note_count', q.note_count, 'total_bytes', q.total_bytes, 'image_bytes', q.image_bytes,
    'quota_exceeded_since', q.quota_exceeded_since)
  from public.pubkey_quotas q where q.user_pubkey = p_pubkey
$$;

-- Recounts the account's usage from its rows; blobs queued for removal do not count.
create function service.recount_quota(p_pubkey text, p_pending_gc uuid[]) returns jsonb
language plpgsql volatile security definer set search_path = pg_catalog
as $$
declare
  v_notes integer;
  v_note_bytes bigint;
  v_image_bytes bigint;
begin
  select count(*), coalesce(sum(length(coalesce(n.ciphertext, ''))), 0) into v_notes, v_note_bytes
    from public.notes n where n.user_pubkey = p_pubkey and n.deleted_at is null;
  select coalesce(sum(o.size), 0) into v_image_bytes
    from storage.objects o
   where o.user_pubkey = p_pubkey
     and not (split_part(o.name, '/', 2) = any (coalesce(p_pending_gc::text[], '{}'::text[])));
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

create function public.get_my_quota_status() returns jsonb
language plpgsql volatile security definer set search_path = pg_catalog
as $$
declare
  v_pubkey text := service.require_account();
begin
  if not exists (select 1 from public.pubkey_quotas q where q.user_pubkey = v_pubkey) then
    perform service.recount_quota(v_pubkey, null);
  end if;
  update public.pubkey_quotas set updated_at = clock_timestamp() where user_pubkey = v_pubkey;
  return service.quota_json(v_pubkey);
end
$$;

create function public.recalculate_my_quota(p_pending_gc uuid[] default null) returns jsonb
language plpgsql volatile security definer set search_path = pg_catalog
as $$
begin
  return service.recount_quota(service.require_account(), p_pending_gc);
end
$$;

create function public.adjust_blob_bytes(delta bigint) returns jsonb
language plpgsql volatile security definer set search_path = pg_catalog
as $$
declare
  v_pubkey text := service.require_account();
  v_quota public.pubkey_quotas;
begin
  if not exists (select 1 from public.pubkey_quotas q where q.user_pubkey = v_pubkey) then
    perform service.recount_quota(v_pubkey, null);
  end if;
  select * into v_quota from public.pubkey_quotas q where q.user_pubkey = v_pubkey for update;
  if delta > 0 and v_quota.image_bytes + delta > v_quota.max_image_bytes then
    raise exception 'Quota exceeded: image bytes' using errcode = 'P0001';
  end if;
  update public.pubkey_quotas
     set image_bytes = greatest(0, image_bytes + delta), total_bytes = greatest(0, total_bytes + delta),
         updated_at = clock_timestamp()
   where user_pubkey = v_pubkey;
  return service.quota_json(v_pubkey);
end
$$;

create function public.blob_exists(p_uuid uuid) returns jsonb
language plpgsql stable
as $$
declare
  v_pubkey text := service.require_account();
begin
  return jsonb_build_object(
    'in_r2', false,
    'in_supabase', exists (
      select 1 from storage.objects o
       where o.bucket_id = 'encrypted-images' and o.name = v_pubkey || '/' || p_uuid::text));
end
$$;

create function public.blob_list(p_after uuid default null, p_limit integer default 1000)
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
    select split_part(o.name, '/', 2)::uuid, o.size, o.created_at, o.updated_at
      from storage.objects o
     where o.bucket_id = 'encrypted-images' and o.user_pubkey = v_pubkey
       and split_part(o.name, '/', 2) ~ '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
       and (p_after is null or split_part(o.name, '/', 2) > p_after::text)
     order by split_part(o.name, '/', 2)
     limit p_limit;
end
$$;

create function public.device_registered(p_device_id text) returns boolean
language plpgsql stable security definer set search_path = pg_catalog
as $$
declare
  v_pubkey text := service.require_account();
begin
  return exists (select 1 from public.devices d
                  where d.pubkey = v_pubkey and d.device_id = p_device_id and d.revoked_at is null);
end
$$;

create function service.device_seen(p_pubkey text, p_device_id text, p_app_version text) returns text
language plpgsql volatile security definer set search_path = pg_catalog
as $$
declare
  v_device public.devices;
begin
  select * into v_device from public.devices d where d.pubkey = p_pubkey and d.device_id = p_device_id;
  if not found then
    return 'unknown';
  end if;
  if v_device.revoked_at is not null then
    return 'revoked';
  end if;
  update public.devices
     set last_seen_at = clock_timestamp(), app_version = coalesce(p_app_version, app_version)
   where pubkey = p_pubkey and device_id = p_device_id;
  update service.accounts set last_active_at = clock_timestamp() where account_id = p_pubkey;
  return 'ok';
end
$$;

-- true when the device is known and active, false when unknown or removed.
create function public.device_heartbeat(p_device_id text, p_app_version text default null) returns jsonb
language plpgsql volatile security definer set search_path = pg_catalog
as $$
declare
  v_pubkey text;
begin
  begin
    v_pubkey := service.require_account();
  exception when sqlstate 'PT403' then
    if sqlerrm = 'phrase_replaced' then
      return to_jsonb('phrase_replaced'::text);
    end if;
    raise;
  end;
  return to_jsonb(service.device_seen(v_pubkey, p_device_id, p_app_version) = 'ok');
end
$$;

create function public.sync_tick(p_device_id text, p_notes_at text default null, p_notes_id uuid default null,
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
    'inbox_count', 0,
    'inbox_max_at', null,
    'ext_key_tag', null,
    'ext_sig', '',
    'ext_copy_count', 0,
    'ext_copy_max_at', null,
    'quota', service.quota_json(v_pubkey),
    'custodial_release_id', null,
    'custodial_release_wait_until', null);
end
$$;

create function public.dms_check() returns jsonb
language plpgsql stable security definer set search_path = pg_catalog
as $$
declare
  v_pubkey text := service.require_account();
  v_account service.accounts;
begin
  select * into v_account from service.accounts a where a.account_id = v_pubkey;
  return jsonb_build_object(
    'months', v_account.dms_months,
    'wipe_gen', v_account.wipe_gen,
    'wiped_at', v_account.wiped_at,
    'deletes_on', case when v_account.dms_months is not null
                       then v_account.last_active_at + make_interval(months => v_account.dms_months) end);
end
$$;

create function public.dms_set(p_months integer) returns jsonb
language plpgsql volatile security definer set search_path = pg_catalog
as $$
declare
  v_pubkey text := service.require_account();
begin
  if p_months is not null and p_months not in (1, 2, 3, 6, 9, 12, 24, 36, 48, 60) then
    raise exception 'p_months must be one of 1, 2, 3, 6, 9, 12, 24, 36, 48, 60' using errcode = '22023';
  end if;
  update service.accounts set dms_months = p_months, last_active_at = clock_timestamp()
   where account_id = v_pubkey;
  return public.dms_check();
end
$$;

-- Two-factor status of the session: TOTP factors are always offered on this service.
create function public.mfa_status() returns jsonb
language plpgsql stable security definer set search_path = pg_catalog
as $$
declare
  v_uid uuid := auth.uid();
  v_enrolled boolean;
  v_satisfied boolean;
  v_account text;
begin
  if v_uid is null then
    raise exception 'not authenticated' using errcode = '42501';
  end if;
  select exists (select 1 from auth.mfa_factors f where f.user_id = v_uid and f.status = 'verified')
    into v_enrolled;
  v_satisfied := not v_enrolled or coalesce(auth.jwt() ->> 'aal', 'aal1') = 'aal2';
  select a.account_id into v_account from service.accounts a where a.owner_user = v_uid;
  return jsonb_build_object(
    'available', true,
    'setup_enabled', true,
    'enrolled', v_enrolled,
    'satisfied', v_satisfied,
    'wrong_login', v_account is not null and v_account is distinct from auth.pubkey(),
    'can_enroll', v_account is not null and v_satisfied,
    'provider', 'phrase',
    'reason', case when v_enrolled and not v_satisfied then 'mfa_required' else 'ok' end);
end
$$;

create function public.mfa_enroll_preflight() returns jsonb
language plpgsql stable security definer set search_path = pg_catalog
as $$
declare
  v_pubkey text := service.require_account();
  v_unverified jsonb;
begin
  select coalesce(jsonb_agg(f.id order by f.created_at), '[]') into v_unverified
    from auth.mfa_factors f where f.user_id = auth.uid() and f.status = 'unverified';
  return jsonb_build_object('ok', true, 'account', v_pubkey, 'unverified_factor_ids', v_unverified);
end
$$;

-- Removes an enrolment that was started but never verified; verified factors stay.
create function public.mfa_cancel_setup(p_factor_id uuid) returns boolean
language plpgsql volatile security definer set search_path = pg_catalog
as $$
declare
  v_count integer;
begin
  perform service.require_account();
  delete from auth.mfa_factors f
   where f.id = p_factor_id and f.user_id = auth.uid() and f.status = 'unverified';
  get diagnostics v_count = row_count;
  return v_count > 0;
end
$$;

create function public.reencrypt_note_version(p_id uuid, p_expected_nonce text, p_expected_epoch integer,
                                              p_ciphertext text, p_nonce text, p_key_epoch integer)
returns boolean
language plpgsql volatile
as $$
declare
  v_pubkey text := service.require_account();
  v_count integer;
begin
  update public.note_versions v
     set ciphertext = case when v.in_storage then null else p_ciphertext end,
         nonce = p_nonce,
         key_epoch = case when p_key_epoch > 1 then p_key_epoch end
   where v.id = p_id and v.user_pubkey = v_pubkey and v.nonce = p_expected_nonce
     and coalesce(v.key_epoch, 1) = coalesce(p_expected_epoch, 1)
     and (v.in_storage or p_ciphertext is not null);
  get diagnostics v_count = row_count;
  return v_count > 0;
end
$$;

-- Moving history into the user's own storage and back. Each answers how many rows changed; 0 means
-- the row moved on meanwhile (another device won the race).
create function public.note_version_to_storage(p_id uuid, p_nonce text) returns integer
language plpgsql volatile
as $$
declare
  v_pubkey text := service.require_account();
  v_count integer;
begin
  update public.note_versions v set in_storage = true
   where v.id = p_id and v.user_pubkey = v_pubkey and v.nonce = p_nonce and not v.in_storage;
  get diagnostics v_count = row_count;
  return v_count;
end
$$;

create function public.note_version_back(p_id uuid, p_nonce text, p_ciphertext text) returns integer
language plpgsql volatile
as $$
declare
  v_pubkey text := service.require_account();
  v_count integer;
begin
  if p_ciphertext is null then
    raise exception 'p_ciphertext is required' using errcode = '22023';
  end if;
  update public.note_versions v set ciphertext = p_ciphertext, in_storage = false
   where v.id = p_id and v.user_pubkey = v_pubkey and v.nonce = p_nonce and v.in_storage;
  get diagnostics v_count = row_count;
  return v_count;
end
$$;

-- Drops the service's copy of history that now lives in the user's own storage.
create function public.note_version_retire(p_ids uuid[]) returns integer
language plpgsql volatile
as $$
declare
  v_pubkey text := service.require_account();
  v_count integer;
begin
  update public.note_versions v set ciphertext = null
   where v.id = any(p_ids) and v.user_pubkey = v_pubkey and v.in_storage and v.ciphertext is not null;
  get diagnostics v_count = row_count;
  return v_count;
end
$$;

-- Release requests come from sign-ins with a connected login, which this service does not offer:
-- there are never any pending, and no releases to report.
create function public.custodial_release_pending() returns jsonb
language plpgsql stable
as $$
begin
  perform service.require_account();
  return '[]'::jsonb;
end
$$;

create function public.custodial_release_notices(p_since timestamptz default null) returns jsonb
language plpgsql stable
as $$
begin
  perform service.require_account();
  return jsonb_build_object('now', clock_timestamp(), 'times', '[]'::jsonb);
end
$$;

create function public.burn_note_exists(p_id uuid) returns boolean
language sql stable security definer set search_path = pg_catalog
as $$
  select exists (select 1 from service.burn_notes b where b.id = p_id and b.expires_at > clock_timestamp())
$$;

-- Hands the ciphertext out once: the row is removed in the same statement that reads it.
create function public.consume_burn_note(note_id uuid) returns text
language plpgsql volatile security definer set search_path = pg_catalog
as $$
declare
  v_text text;
begin
  delete from service.burn_notes b where b.id = note_id returning
    case when b.expires_at > clock_timestamp() then b.ciphertext end into v_text;
  return v_text;
end
$$;

revoke execute on all functions in schema public from public;
grant execute on all functions in schema public to authenticated;
grant execute on function public.burn_note_exists(uuid), public.consume_burn_note(uuid) to anon;
