import { describe, expect, it, vi } from 'vitest';
import { readBody } from '../../../vault/bodies';
import { ImportBudget } from '../../importBudget';
import { buildZip } from '../../zipTesting';
import { KEEPASS_DOCTYPE, KEEPASS_EMPTY, KEEPASS_LOCKED, KEEPASS_NOT_XML, readKeepassXml } from './keepassXml';
import { CSV_EMPTY, CSV_NO_PASSWORDS, CSV_NO_ROWS, readPasswordCsv } from './passwordCsv';

const fileOf = (content: string | Uint8Array, name: string) => new File([content as BlobPart], name);
const csv = (text: string | Uint8Array, name = 'passwords.csv') => readPasswordCsv(fileOf(text, name), () => {});
const xml = (text: string | Uint8Array, budget?: ImportBudget) => readKeepassXml(fileOf(text, 'db.xml'), () => {}, 'keepassxc', budget);

describe('password CSV', () => {
  it.each([
    ['Chrome', 'name,url,username,password,note\nMail,https://mail.example.com,ann,pw,hello\n'],
    ['Firefox', 'url,username,password,httpRealm,formActionOrigin,guid,timeCreated,timeLastUsed,timePasswordChanged\nhttps://a.example,ann,pw,,,{1},1700000000000,,1700000000000\n'],
    ['Safari', 'Title,URL,Username,Password,Notes,OTPAuth\nA,https://a.example,ann,pw,,\n'],
    ['KeePass', '"Account","Login Name","Password","Web Site","Comments"\n"A","ann","pw","https://a.example",""\n'],
    ['KeePassXC', '"Group","Title","Username","Password","URL","Notes","TOTP","Icon","Last Modified","Created"\n"Root","A","ann","pw","https://a.example","","","0","2024-01-01T00:00:00Z","2023-01-01T00:00:00Z"\n'],
  ])('reads a %s export as that producer', async (producer, text) => {
    const parsed = await csv(text);
    expect(parsed.transforms[0]).toBe(`Read the file as a ${producer} passwords export.`);
    expect(readBody(parsed.notes[0]!.body)).toMatchObject({ username: 'ann', password: 'pw' });
  });

  it('maps columns, groups, dates and untitled logins, and leaves the Recycle Bin out', async () => {
    const text = [
      'Group,Title,Username,Password,URL,Notes,TOTP,Last Modified,Created',
      'Root/Work/Mail,,ann,pw,https://mail.example.com/login,n1,otpauth://totp/x?secret=AB,1700000000,2023-05-01T10:00:00+02:00',
      'Root/Recycle Bin,Old,bob,pw,,,,,',
      'Root,,carl,,,,,,',
    ].join('\n');
    const parsed = await csv(text);
    const [mail, carl] = parsed.notes;
    expect(mail).toMatchObject({ title: 'mail.example.com', tags: ['Work', 'Mail'], createdAt: '2023-05-01T08:00:00.000Z', updatedAt: '2023-11-14T22:13:20.000Z' });
    expect(readBody(mail!.body)).toMatchObject({ url: 'https://mail.example.com/login', totp: 'otpauth://totp/x?secret=AB', notes: 'n1' });
    expect(carl).toMatchObject({ title: 'carl', tags: [] });
    expect(parsed.transforms).toEqual(expect.arrayContaining(['Named 2 logins after their sites, because they had no name.', 'Left out 1 item in the Recycle Bin.']));
    expect(parsed.warnings).toEqual(['1 login has no password (a sign-in-with-Google entry looks like that). It imports with the rest, so nothing is dropped.']);
  });

  it('takes Passwords.csv out of a Safari zip', async () => {
    const zip = buildZip([{ name: 'Other.csv', data: 'x' }, { name: 'Passwords.CSV', data: 'Title,URL,Username,Password\nA,https://a.example,ann,pw\n' }]);
    expect((await csv(zip, 'Passwords.zip')).notes).toHaveLength(1);
  });

  it.each([
    ['an empty file', '\uFEFF  \n', CSV_EMPTY],
    ['a file without a password column', 'name,url\na,b\n', CSV_NO_PASSWORDS],
    ['a password column alone', 'password\np\n', CSV_NO_PASSWORDS],
    ['a header alone', 'name,url,username,password\n', CSV_NO_ROWS],
    ['a zip without a csv', buildZip([{ name: 'a.txt', data: 'x' }]), 'No Passwords.csv inside this zip.'],
    ['a zip of two other csv files', buildZip([{ name: 'a.csv', data: 'x' }, { name: 'b.csv', data: 'y' }]), 'none is named Passwords.csv'],
  ])('refuses %s', async (_case, content, message) => {
    await expect(csv(content, typeof content === 'string' ? 'p.csv' : 'p.zip')).rejects.toThrow(message);
  });
});

const keepassFile = (meta: string, groups: string) => `<?xml version="1.0" encoding="utf-8" standalone="yes"?>
<KeePassFile><Meta>${meta}</Meta><Root><Group><UUID>root</UUID><Name>Database</Name>${groups}</Group></Root></KeePassFile>`;
const str = (key: string, value: string, protectedValue = false) => `<String><Key>${key}</Key><Value${protectedValue ? ' Protected="True"' : ''}>${value}</Value></String>`;

describe('KeePass XML', () => {
  it('reads logins, secure notes, TimeOtp settings, history, the recycle bin and attachments', async () => {
    const gzipped = new Uint8Array(await new Response(new Blob(['zipped text']).stream().pipeThrough(new CompressionStream('gzip'))).arrayBuffer());
    const meta = `<RecycleBinEnabled>True</RecycleBinEnabled><RecycleBinUUID>bin</RecycleBinUUID>
      <Binaries><Binary ID="0" Compressed="True">${btoa(String.fromCharCode(...gzipped))}</Binary><Binary ID="1">${btoa('plain')}</Binary></Binaries>`;
    const groups = `<Group><UUID>g1</UUID><Name>Email</Name>
        <Entry><UUID>e1</UUID>${str('Title', 'Mail &amp; more')}${str('UserName', 'ann')}${str('Password', 'pw', true)}${str('URL', 'https://mail.example.com')}
          ${str('URL_2', 'https://b.example')}${str('KP2A_URL_1', 'https://a.example')}${str('Pin', '1234', true)}
          ${str('TimeOtp-Secret-Base32', 'JBSW Y3DP')}${str('TimeOtp-Period', '30')}${str('TimeOtp-Length', '8')}${str('TimeOtp-Algorithm', 'HMAC-SHA256')}
          <Binary><Key>a.txt</Key><Value Ref="0"/></Binary><Binary><Key>b.txt</Key><Value Ref="1"/></Binary><Binary><Key>gone.txt</Key><Value Ref="9"/></Binary>
          <Times><CreationTime>2020-01-02T03:04:05Z</CreationTime><LastModificationTime>2021-01-02T03:04:05.5Z</LastModificationTime><ExpiryTime>2030-06-01T00:00:00Z</ExpiryTime><Expires>True</Expires></Times>
          <History><Entry>${str('Title', 'older')}</Entry><Entry>${str('Title', 'oldest')}</Entry></History>
        </Entry>
        <Entry>${str('Title', 'Door code')}${str('Notes', 'Blue door')}<Times><CreationTime>1970-01-01T00:00:00Z</CreationTime></Times></Entry>
      </Group>
      <Group><UUID>bin</UUID><Name>Recycle Bin</Name><Entry>${str('Title', 'trashed')}${str('Password', 'x')}</Entry></Group>`;
    const parsed = await xml(keepassFile(meta, groups));
    const [login, note] = parsed.notes;
    expect(login).toMatchObject({ type: 'login', title: 'Mail & more', tags: ['Email'], createdAt: '2020-01-02T03:04:05.000Z', updatedAt: '2021-01-02T03:04:05.500Z' });
    const body = readBody(login!.body) as { totp: string; login: { fields: { label: string; value: string; type: string }[]; extraUrls: string[] }; files: string[] };
    expect(body.totp).toBe('otpauth://totp/Mail%20%26%20more?secret=JBSWY3DP&period=30&digits=8&algorithm=SHA256');
    expect(body.login.extraUrls).toEqual(['https://a.example', 'https://b.example']);
    expect(body.login.fields.map(({ label, value, type }) => [label, value, type])).toEqual([['Pin', '1234', 'hidden']]);
    expect(login!.trackers).toEqual({ vaultExpiry: '2030-06-01' });
    expect(body.files).toEqual(['[a.txt](keepassfile:1)', '[b.txt](keepassfile:2)']);
    expect([...parsed.blobs!.values()].map((blob) => new TextDecoder().decode(blob.data))).toEqual(['zipped text', 'plain']);
    expect(note).toMatchObject({ type: 'note', title: 'Door code', body: 'Blue door', tags: ['Email'] });
    expect(parsed.transforms).toEqual(expect.arrayContaining([
      'Left out 1 item in the Recycle Bin.', 'Left out 2 older versions of entries: only the newest comes along.', 'Kept the 2FA authenticator key for 1 login.',
    ]));
    expect(parsed.warnings).toEqual(['1 attached file was not in the export and stayed behind. Save it from KeePass and attach it to the login here.']);
    expect(JSON.stringify([parsed.transforms, parsed.warnings])).not.toMatch(/pw|1234|JBSW/);
  });

  it('skips attachments past the media cap, a plain one before decoding, and charges the rest to the budget', async () => {
    const decode = vi.spyOn(globalThis, 'atob');
    const big = btoa('x'.repeat(200));
    const bomb = new Uint8Array(await new Response(new Blob(['y'.repeat(5000)]).stream().pipeThrough(new CompressionStream('gzip'))).arrayBuffer());
    const meta = `<Binaries><Binary ID="0">${big}</Binary><Binary ID="1" Compressed="True">${btoa(String.fromCharCode(...bomb))}</Binary><Binary ID="2">${btoa('small')}</Binary></Binaries>`;
    const entry = `<Entry>${str('Title', 'T')}${str('Password', 'p')}<Binary><Key>big.bin</Key><Value Ref="0"/></Binary><Binary><Key>bomb.bin</Key><Value Ref="1"/></Binary><Binary><Key>s.txt</Key><Value Ref="2"/></Binary></Entry>`;
    const budget = new ImportBudget({ mediaBytes: 100 });
    const parsed = await xml(keepassFile(meta, entry), budget);
    expect(decode).not.toHaveBeenCalledWith(big);
    expect([...parsed.blobs!.values()].map((blob) => blob.name)).toEqual(['s.txt']);
    expect(budget.bytes).toBe(5);
    expect(parsed.warnings).toEqual(['Skipped 2 files larger than 0 MB, the largest file any plan can sync.']);
    decode.mockRestore();
  });

  it.each([
    ['the locked database', Uint8Array.of(0x03, 0xd9, 0xa2, 0x9a, 0, 0), KEEPASS_LOCKED],
    ['a DOCTYPE', '<?xml version="1.0"?><!DOCTYPE KeePassFile SYSTEM "file:///etc/passwd"><KeePassFile/>', KEEPASS_DOCTYPE],
    ['a billion laughs', '<?xml version="1.0"?><!DOCTYPE l [<!ENTITY a "aaaa"><!ENTITY b "&a;&a;&a;&a;">]><KeePassFile><Root><Group><Entry><String><Key>Title</Key><Value>&b;</Value></String></Entry></Group></Root></KeePassFile>', KEEPASS_DOCTYPE],
    ['another XML document', '<?xml version="1.0"?><rss><channel/></rss>', KEEPASS_NOT_XML],
    ['damaged XML', '<KeePassFile><Root><Group>', KEEPASS_NOT_XML],
    ['a file with only recycled entries', keepassFile('<RecycleBinUUID>bin</RecycleBinUUID>', `<Group><UUID>bin</UUID><Entry>${str('Title', 'x')}</Entry></Group>`), KEEPASS_EMPTY],
  ])('refuses %s', async (_case, content, message) => {
    const parse = vi.spyOn(DOMParser.prototype, 'parseFromString');
    await expect(xml(content)).rejects.toThrow(message);
    if (message === KEEPASS_DOCTYPE) expect(parse).not.toHaveBeenCalled();
    parse.mockRestore();
  });
});
