import { describe, expect, it } from 'vitest';
import { readBody } from '../../../vault/bodies';
import { buildZip } from '../../zipTesting';
import { DASHLANE_EMPTY, DASHLANE_LOCKED, DASHLANE_NOT_EXPORT, readDashlane } from './dashlane';
import { MSECURE_NO_NAMES, MSECURE_NOT_EXPORT, readMsecure } from './msecure';

const fileOf = (content: string | Uint8Array, name: string) => new File([content as BlobPart], name);

describe('Dashlane', () => {
  it('reads each file of the zip by its columns', async () => {
    const zip = buildZip([
      { name: 'credentials.csv', data: 'username,username2,username3,title,password,note,url,category,otpUrl\nann,ann2,,Mail,pw,n,https://mail.example,Work/Mail,otpauth://totp/x?secret=AB\n' },
      { name: 'securenotes.csv', data: 'title,note,category\nDoor,Blue door,Home\n' },
      { name: 'payments.csv', data: 'type,account_name,account_holder,cc_number,code,expiration_month,expiration_year,routing_number,account_number,country,issuing_bank\npayment_card,Visa,Ann,4111 1111,123,04,2030,,,US,Big Bank\nbank,Savings,Ann,,,,,,DE00,DE,\n' },
      { name: 'ids.csv', data: 'type,number,name,issue_date,expiration_date,place_of_issue,state\npassport,P123,Ann,2020-01-01,2030-01-01,Berlin,\n' },
      { name: 'personalInfo.csv', data: 'type,title,first_name,middle_name,last_name,login,date_of_birth,place_of_birth,email,email_type,item_name,phone_number,address,country,state,city,zip\nname,Dr,Ann,,Lee,,1990-01-01,,,,Me,,,,,,\naddress,,,,,,,,,,Home,,Main 1,DE,,Berlin,1\n' },
    ]);
    const parsed = await readDashlane(fileOf(zip, 'dashlane.zip'), () => {});
    expect(parsed.notes.map((item) => [item.type, item.title])).toEqual([
      ['login', 'Mail'], ['note', 'Door'], ['card', 'Visa'], ['note', 'Savings'], ['note', 'Ann'], ['identity', 'Me'], ['note', 'Home'],
    ]);
    const [login, , card, , id] = parsed.notes;
    expect(login!.tags).toEqual(['Work', 'Mail']);
    expect(readBody(login!.body)).toMatchObject({ username: 'ann', totp: 'otpauth://totp/x?secret=AB', login: { fields: [expect.objectContaining({ label: 'Username 2', value: 'ann2' })] } });
    expect(readBody(card!.body)).toMatchObject({ cardholderName: 'Ann', cardNumber: '41111111', expMonth: '04', expYear: '2030', notes: 'issuing_bank: Big Bank' });
    expect(id!.body).toContain('number: P123');
  });

  it.each([
    ['a locked .dash file', fileOf('x', 'backup.dash'), DASHLANE_LOCKED],
    ['a locked export by its first words', fileOf('Dashlane Secured Export v1', 'x.txt'), DASHLANE_LOCKED],
    ['a CSV of other columns', fileOf('a,b\n1,2\n', 'x.csv'), DASHLANE_NOT_EXPORT],
    ['credentials without rows', fileOf('username,title,password,note,url,category,otpUrl\n', 'credentials.csv'), DASHLANE_EMPTY],
  ])('refuses %s', async (_case, file, message) => {
    await expect(readDashlane(file, () => {})).rejects.toThrow(message);
  });
});

describe('mSecure', () => {
  it('reads records by type and field kinds', async () => {
    const csv = [
      'mSecure Password Manager 5 CSV Export File',
      'Mail|12,Login,"Work,Unassigned",n,Website|2|https://mail.example,Username|7|ann,Password|8|pw,Other|8|alt,One-time|13|otpauth://totp/x?secret=AB,Phone|4|+1',
      'Visa|13,Credit Card,,,Name on Card|0|Ann,Card Number|9|4111 1111,Security Code|9|123,Expiration Date|11|07/2029',
      'Lockers,Gym Stuff,,Locker 4,Code|9|1234',
    ].join('\n');
    const parsed = await readMsecure(fileOf(csv, 'm.csv'), () => {});
    const [login, card, note] = parsed.notes;
    expect(login).toMatchObject({ type: 'login', title: 'Mail', tags: ['Work'] });
    const body = readBody(login!.body) as { login: { fields: { label: string; type: string }[] } };
    expect(body).toMatchObject({ url: 'https://mail.example', username: 'ann', password: 'pw', totp: 'otpauth://totp/x?secret=AB' });
    expect(body.login.fields.map(({ label, type }) => [label, type])).toEqual([['Other', 'hidden'], ['Phone', 'text']]);
    expect(readBody(card!.body)).toMatchObject({ cardholderName: 'Ann', cardNumber: '41111111', cvv: '123', expMonth: '07', expYear: '2029' });
    expect(note).toMatchObject({ type: 'note', title: 'Lockers', tags: ['Gym Stuff'], body: 'Locker 4\n\nCode: 1234' });
  });

  it.each([
    ['an export of field data only', 'mSecure CSV Export File\nx,Login,,,a|7|b\n', MSECURE_NO_NAMES],
    ['another CSV', 'name,url\na,b\n', MSECURE_NOT_EXPORT],
  ])('refuses %s', async (_case, text, message) => {
    await expect(readMsecure(fileOf(text, 'm.csv'), () => {})).rejects.toThrow(message);
  });
});
