import { main } from './cli.mjs';

const [major] = process.versions.node.split('.').map(Number);
if (major < 20) {
  process.stderr.write('tessellarium needs Node.js 20 or newer: https://nodejs.org/en/download\n');
  process.exit(127);
}
const code = await main(process.argv.slice(2));
if (code !== null) process.exitCode = code;
