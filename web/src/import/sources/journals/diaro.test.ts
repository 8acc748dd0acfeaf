import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildZip } from '../../zipTesting';
import { DIARO_NOT_BACKUP, diaroMood, readDiaro, readDiaroXml } from './diaro';
import type { JournalContext } from './journalCommon';

const context: JournalContext = { factors: [], title: (day) => `Day ${day}` };
const at = (year: number, month: number, day: number, hour: number) => new Date(year, month - 1, day, hour).getTime();

const xml = `<?xml version="1.0" encoding="UTF-8"?>
<data version="2">
  <table name="diaro_folders"><r><uid>f1</uid><title>Trips/2024</title></r></table>
  <table name="diaro_tags"><r><uid>t1</uid><title>travel</title></r><r><uid>t2</uid><title>family</title></r></table>
  <table name="diaro_moods"><r><uid>2</uid><title>Happy</title></r><r><uid>6</uid><title>Zen</title><weight>4</weight></r></table>
  <table name="diaro_locations"><r><uid>l1</uid><title>Lisbon</title><lat>38.72</lat><lng>-9.14</lng></r></table>
  <table name="diaro_entries">
    <r><uid>e1</uid><date>${at(2024, 5, 1, 10)}</date><title>Arrival</title><text>Landed &amp; walked.</text><folder_uid>f1</folder_uid><tags>,t1,t2,</tags><mood>2</mood><location_uid>l1</location_uid><weather_temperature>21.46</weather_temperature><weather_description>Clear</weather_description></r>
    <r><uid>e2</uid><date>${at(2024, 5, 2, 18)}</date><title></title><text>Quiet day</text><mood>6</mood></r>
    <r><uid>e3</uid><date></date><title>No date</title><text>x</text></r>
  </table>
  <table name="diaro_attachments"><r><uid>a1</uid><entry_uid>e1</entry_uid><type>photo</type><filename>beach.jpg</filename></r></table>
</data>`;

describe('Diaro backup', () => {
  afterEach(() => vi.restoreAllMocks());

  it('reads entries with folders, tags, moods, places, weather and photos', async () => {
    const zip = buildZip([{ name: 'DiaroBackup.xml', data: xml }, { name: 'media/photo/beach.jpg', data: 'JPG' }]);
    const parsed = await readDiaro(new File([new Uint8Array(zip)], 'Diaro_backup.zip'), () => {}, context);
    const [arrival, quiet] = parsed.notes;
    expect(parsed.notes).toHaveLength(2);
    expect(arrival).toMatchObject({ title: 'Arrival', tags: ['travel', 'family'], folderPath: ['Trips-2024'] });
    expect(arrival!.trackers).toEqual({ journalDate: '2024-05-01', mood: 7, location: { lat: 38.72, lng: -9.14, label: 'Lisbon' } });
    expect(arrival!.body).toBe('Landed & walked.\n\nClear, 21.5 °C\n\n![beach.jpg](drblob:000001)');
    expect(parsed.folders).toEqual([{ id: arrival!.folderId, name: 'Trips-2024', parentId: null, order: 0 }]);
    expect(quiet!.title).toBe('Day 2024-05-02');
    expect(quiet!.trackers!.mood).toBe(7);
    expect(quiet!.body).toBe('Zen\n\nQuiet day');
    expect(parsed.warnings).toEqual(['Skipped 1 entry with no readable date.']);
  });

  it.each([
    ['built-in awesome', '1', undefined, 10, ''],
    ['built-in awful', '5', { title: 'Awful' }, 1, ''],
    ['a renamed built-in mood', '3', { title: 'Meh' }, 5, 'Meh'],
    ['a custom mood with its weight', '7', { title: 'Tired', weight: '2' }, 3, 'Tired'],
  ])('%s', (_label, id, row, mood, label) => {
    expect(diaroMood(id, row)).toEqual({ mood, label });
  });

  it('counts the media a bare XML cannot carry', async () => {
    const parsed = await readDiaro(new File([xml], 'DiaroBackup.xml'), () => {}, context);
    expect(parsed.warnings).toContain('1 photo or attachment stayed behind: a bare DiaroBackup.xml holds no media. Drop the full .zip backup to bring it along.');
  });

  it.each([
    ['a document type', '<!DOCTYPE data [<!ENTITY a "x">]><data><table name="diaro_entries"><r><title>&a;</title></r></table></data>'],
    ['billion laughs', `<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">]><data>&lol2;</data>`],
    ['a bare entity declaration', '< ! ENTITY x SYSTEM "file:///etc/passwd"><data/>'],
  ])('refuses %s before any parser expands it', async (_label, text) => {
    const parse = vi.spyOn(DOMParser.prototype, 'parseFromString');
    await expect(readDiaroXml(text, null, context)).rejects.toThrow(DIARO_NOT_BACKUP);
    expect(parse).not.toHaveBeenCalled();
  });

  it.each([
    ['XML of another program', '<notes><note/></notes>', DIARO_NOT_BACKUP],
    ['an empty entries table', '<data><table name="diaro_entries"></table></data>', 'This Diaro backup holds no entries.'],
  ])('refuses %s', async (_label, text, message) => {
    await expect(readDiaroXml(text, null, context)).rejects.toThrow(message);
  });

  it.each([
    ['the encrypted file itself', new File(['x'], 'DiaroBackup.denc'), /encrypted/],
    ['a zip with the encrypted file', new File([new Uint8Array(buildZip([{ name: 'DiaroBackup.denc', data: 'x' }]))], 'b.zip'), /encrypted/],
    ['a zip without the XML', new File([new Uint8Array(buildZip([{ name: 'other.xml', data: '<data/>' }]))], 'b.zip'), /holds no DiaroBackup\.xml/],
  ])('refuses %s', async (_label, file, message) => {
    await expect(readDiaro(file, () => {}, context)).rejects.toThrow(message);
  });
});
