import { describe, expect, it } from 'vitest';
import { readBody } from '../../../vault/bodies';
import { LASTPASS_NOT_EXPORT, readLastPass } from './lastpass';
import { NORDPASS_NOT_EXPORT, readNordPass } from './nordpass';

const fileOf = (text: string) => new File([text], 'export.csv');

describe('LastPass CSV', () => {
  const header = 'url,username,password,totp,extra,name,grouping,fav';
  const row = (...cells: string[]) => cells.map((cell) => `"${cell.replace(/"/g, '""')}"`).join(',');

  it('reads logins, card and Wi-Fi notes and other secure notes', async () => {
    const text = [
      header,
      row('https://shop.example', 'ann', 'pw', 'JBSWY3DP', 'login note', 'Shop', 'Private\\Shopping', '1'),
      row('http://sn', '', '', '', 'NoteType:Credit Card\nLanguage:en-US\nName on Card:Ann Lee\nType:Visa\nNumber:4111 1111 1111 1111\nSecurity Code:123\nStart Date:,\nExpiration Date:March,2027\nNotes:first\nsecond', 'Visa', '', '0'),
      row('http://sn', '', '', '', 'NoteType:Wi-Fi Password\nLanguage:en-US\nSSID:Attic\nPassword:wpw\nConnection Type:\nAuthentication:WPA2-Personal\nKey Index:1\nNotes:', 'Home', '', '0'),
      row('http://sn', '', '', '', 'Locker 12 opens with 3-1-4', 'Locker', 'Misc', '0'),
    ].join('\n');
    const parsed = await readLastPass(fileOf(text), () => {});
    const [login, card, wifi, note] = parsed.notes;
    expect(login).toMatchObject({ type: 'login', title: 'Shop', tags: ['Private', 'Shopping'], starred: 1 });
    expect(readBody(login!.body)).toMatchObject({ url: 'https://shop.example', username: 'ann', password: 'pw', totp: 'JBSWY3DP', notes: 'login note' });
    expect(card!.type).toBe('card');
    expect(readBody(card!.body)).toMatchObject({ cardholderName: 'Ann Lee', cardNumber: '4111111111111111', cvv: '123', expMonth: '03', expYear: '2027', notes: 'first\nsecond' });
    expect(wifi!.type).toBe('wifi');
    const wifiBody = readBody(wifi!.body) as { ssid: string; password: string; security: string; wifi: { fields: { label: string; type: string }[] } };
    expect([wifiBody.ssid, wifiBody.password, wifiBody.security]).toEqual(['Attic', 'wpw', 'WPA2']);
    expect(wifiBody.wifi.fields.map(({ label, type }) => [label, type])).toEqual([['Language', 'text'], ['Key Index', 'hidden']]);
    expect(note).toMatchObject({ type: 'note', title: 'Locker', body: 'Locker 12 opens with 3-1-4', tags: ['Misc'] });
  });

  it('refuses a CSV without its columns', async () => {
    await expect(readLastPass(fileOf('name,url,username,password\na,b,c,d\n'), () => {})).rejects.toThrow(LASTPASS_NOT_EXPORT);
    await expect(readLastPass(fileOf(`${header}\n`), () => {})).rejects.toThrow(LASTPASS_NOT_EXPORT);
  });
});

describe('NordPass CSV', () => {
  it('reads logins, cards with a two-digit year, identities and notes, and skips folders', async () => {
    const text = [
      'name,url,additional_urls,username,password,note,cardholdername,cardnumber,cvc,pin,expirydate,zipcode,folder,full_name,phone_number,email,address1,address2,city,country,state,type,custom_fields',
      'Mail,https://mail.example,"[""https://m2.example""]",,pw,,,,,,,,Work,,,ann@example.com,,,,,,password,"[{""label"":""Recovery"",""value"":""r1"",""type"":""hidden""}]"',
      'Visa,,,,,,Ann Lee,4111 1111,123,9876,07/29,10115,,,,,,,,,,credit_card,',
      'Me,,,,,,,,,,,10115,,Ann Lee,+49 1,ann@example.com,Main 1,,Berlin,DE,BE,identity,',
      'Work,,,,,,,,,,,,,,,,,,,,,folder,',
      'Memo,,,,,secret memo,,,,,,,,,,,,,,,,note,',
    ].join('\n');
    const parsed = await readNordPass(fileOf(text), () => {});
    expect(parsed.notes.map((item) => item.type)).toEqual(['login', 'card', 'identity', 'note']);
    const [login, card, identity, note] = parsed.notes;
    const loginBody = readBody(login!.body) as { username: string; login: { extraUrls: string[]; fields: { label: string; value: string; type: string }[] } };
    expect(login!.tags).toEqual(['Work']);
    expect(loginBody.username).toBe('ann@example.com');
    expect(loginBody.login.extraUrls).toEqual(['https://m2.example']);
    expect(loginBody.login.fields.map(({ label, value, type }) => [label, value, type])).toEqual([['Recovery', 'r1', 'hidden']]);
    expect(readBody(card!.body)).toMatchObject({ cardNumber: '41111111', expMonth: '07', expYear: '2029', cvv: '123', billingZip: '10115', notes: 'PIN: 9876' });
    expect(readBody(identity!.body)).toMatchObject({ firstName: 'Ann Lee', phone: '+49 1', city: 'Berlin', postalCode: '10115', country: 'DE' });
    expect(note!.body).toBe('secret memo');
  });

  it('refuses a CSV without its columns', async () => {
    await expect(readNordPass(fileOf('name,url,type\na,b,password\n'), () => {})).rejects.toThrow(NORDPASS_NOT_EXPORT);
  });
});
