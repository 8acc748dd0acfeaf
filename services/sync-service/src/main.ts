import { readConfig } from './config.js';
import { openDatabase } from './database.js';
import { readSchema } from './rest/schema.js';
import { createSyncServer } from './server.js';

const config = readConfig(process.env);
const database = openDatabase(config.databaseUrl);
const schema = await readSchema(database);
const server = createSyncServer(config, database, schema);

server.listen(config.port, config.host, () => {
  const address = server.address();
  const port = typeof address === 'object' && address ? address.port : config.port;
  const host = config.host.includes(':') ? `[${config.host}]` : config.host;
  // The start script reads these two lines.
  console.log(`SYNC_SERVICE_URL=http://${host}:${port}`);
  console.log(`SYNC_SERVICE_ANON_KEY=${config.anonKey}`);
});

function stop(): void {
  server.close(() => {
    void database.end().then(() => process.exit(0));
  });
  setTimeout(() => process.exit(0), 2000).unref();
}
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
