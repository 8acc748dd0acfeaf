-- What the inactivity switch does when it fires: the account's encrypted data goes (notes, their
-- versions, settings, the own-storage record and the removal queues, the files it keeps here), and
-- the wipe generation moves on so that devices can tell a wipe happened. The account, its keys and
-- its devices stay, so a device can still sign in and learn of it.
create function service.inactivity_wipe(p_pubkey text) returns integer
language plpgsql volatile security definer set search_path = pg_catalog
as $$
declare
  v_gen integer;
begin
  delete from public.note_versions where user_pubkey = p_pubkey;
  delete from public.notes where user_pubkey = p_pubkey;
  delete from public.user_settings where user_pubkey = p_pubkey;
  delete from public.own_storage_records where user_pubkey = p_pubkey;
  delete from public.pending_storage_gc where user_pubkey = p_pubkey;
  delete from public.pending_blob_gc where user_pubkey = p_pubkey;
  delete from storage.files where user_pubkey = p_pubkey;
  update service.accounts set wipe_gen = wipe_gen + 1, wiped_at = clock_timestamp()
   where account_id = p_pubkey
  returning wipe_gen into v_gen;
  return v_gen;
end
$$;
revoke all on function service.inactivity_wipe(text) from public;
