// Writes the table of URL inputs and what Node's WHATWG URL makes of them; the native parser
// is tested against this file. Usage: node url-table.mjs > url_table.json
const hosts = [
  'example.com', 'EXAMPLE.com', 'a.b.example', 'example.com.', 'example.com..', 'a..b',
  'bücher.example', 'BÜCHER.example', 'ＥＸＡＭＰＬＥ.com', '例え.テスト', 'xn--bcher-kva.example',
  'straße.de', 'faß.example', 'ex%41mple.com', 'ex%zzample.com', 'ex%C3%BCample.com',
  'a<b.com', 'a^b.com', 'a|b.com', 'a_b.com', 'a-.com', '-a.com', '%00a.com',
  '127.1', '127.0.0.1', '0x7f.1', '0177.0.0.1', '2130706433', '017700000001', '0x7f000001',
  '1.2.3.4.', '1.2.3.256', '1.2.3.4.5', '1.2.65535', '1.16777215', '1.16777216', '09.1.1.1',
  '1.2.3.08', '0x', '0x.0x.0', '4294967295', '4294967296', 'a.1', 'a.0x1', '1.a', '1.2.3.4.a',
  '10.0.0.5', '169.254.169.254', '100.100.100.200', '255.255.255.255',
  '[::1]', '[::]', '[::ffff:127.0.0.1]', '[::ffff:7f00:1]', '[2001:DB8::1]', '[1:2:3:4:5:6:7:8]',
  '[1::2::3]', '[::1.2.3]', '[::1.2.3.04]', '[0:0:0:0:0:0:13.1.68.3]', '[1:0:0:2:0:0:0:3]',
  '[fe80::1%25eth0]', '[2002:7f00:1::]', '[64:ff9b::a00:5]', '[fd00:ec2::254]', '[::1', 'localhost',
  'LOCALHOST.', 'x.localhost', '',
];
const ports = ['', ':443', ':0443', ':8443', ':0', ':65535', ':65536', ':', ':x', ':22'];
const paths = [
  '', '/', '/a/b/', '/a/../b', '/%2e%2E/', '/a/./b/.', '/a b', '/café/', '/a|b', '/{x}^`',
  '/a%2Fb/', '/~user/', '\\a\\b', '/x?q=1', '/x#frag', '/x?q=\'"#f`',
];
const prefixes = ['https://', 'HTTPS://', 'https:/', 'https:', 'https:///', 'https://u@',
  'https://u:p@', 'https://:p@', 'https://@', 'https://a@b@', 'http://'];

const inputs = new Set();
for (const host of hosts) for (const port of ports.slice(0, 3)) inputs.add(`https://${host}${port}/`);
for (const port of ports) inputs.add(`https://example.com${port}/x`);
for (const path of paths) inputs.add(`https://example.com${path}`);
for (const prefix of prefixes) inputs.add(`${prefix}example.com/p`);
for (const odd of ['  https://example.com/  ', 'https://exa\tmple.com/', 'https://exa mple.com/',
'https://[::1]:8443/dav/', 'https://127.1:444/']) inputs.add(odd);

const rows = [];
for (const input of inputs) {
  try {
    const url = new URL(input);
    rows.push({ input, ok: true, href: url.href, hostname: url.hostname, port: url.port,
      pathname: url.pathname });
  } catch {
    rows.push({ input, ok: false });
  }
}
process.stdout.write(JSON.stringify(rows, null, 1) + '\n');
