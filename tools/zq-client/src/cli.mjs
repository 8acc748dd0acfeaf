// tessellarium: the command-line client of the app's local bridge.
import { readFile } from 'node:fs/promises';
import { BridgeError, callBridge } from './bridge.mjs';
import { CloudError, login, readLogin, saveToCloud } from './cloud.mjs';
import { METHODS } from './methods.mjs';

export const HELP = `Usage: tessellarium <command> [arguments]

Talks to the running Tessellarium app on this computer. Switch on local access in
Settings > CLI first; notes go to the shared folders you chose there. On a
computer without the app, log in with a one-time code and save sends notes to
your account instead; they land in the Agent folder.

Commands:
  save [--tag T]... [file]   Save Markdown as a new note; reads standard input
                             when no file is given.
  login [code]               Connect this computer to your account with a code
                             from Command line > Code for tessellarium; asks
                             for the code when none is given.
  mcp                        Run a Model Context Protocol server on standard
                             input and output, for AI apps.
  call <method> [params]     Call a bridge method; params is a JSON object, or
                             "-" to read it from standard input.
  methods                    List the bridge methods.
  help                       Show this help.

Examples:
  echo "# Hello" | tessellarium save
  tessellarium save --tag plan plan.md
  git log --since=8am | tessellarium save --tag nightly
  tessellarium call notes.search '{"query":"plan"}'

For AI apps: "tessellarium": { "command": "tessellarium", "args": ["mcp"] }
`;

class UsageError extends Error {}

async function readStdin(stdin) {
  const chunks = [];
  for await (const chunk of stdin) chunks.push(chunk);
  return Buffer.concat(chunks).toString('utf8');
}

// A pasted code is one line: the answer comes at Enter, without waiting for the end of input.
async function readFirstLine(stdin) {
  let text = '';
  for await (const chunk of stdin) {
    text += chunk.toString('utf8');
    if (text.includes('\n')) break;
  }
  return text.split('\n')[0].trim();
}

export function parseSaveArguments(args) {
  const tags = [];
  let file = null;
  for (let index = 0; index < args.length; index++) {
    const argument = args[index];
    if (argument === '--tag' || argument === '-t') {
      const tag = args[++index];
      if (tag === undefined) throw new UsageError(`${argument} needs a tag.`);
      tags.push(tag);
    } else if (argument.startsWith('--tag=')) {
      tags.push(argument.slice('--tag='.length));
    } else if (argument === '--') {
      if (index + 2 < args.length) throw new UsageError('save takes one file.');
      file = args[index + 1] ?? null;
      break;
    } else if (argument.startsWith('-') && argument !== '-') {
      throw new UsageError(`Unknown option ${argument}.`);
    } else if (file === null) {
      file = argument;
    } else {
      throw new UsageError('save takes one file.');
    }
  }
  return { tags, file: file === '-' ? null : file };
}

function describeError(error) {
  const parts = [error.code];
  if (error.message) parts.push(error.message);
  if (Array.isArray(error.ids)) parts.push(`ids: ${error.ids.join(', ')}`);
  if (error.retryAfter) parts.push(`retry after ${error.retryAfter} s`);
  return parts.join(': ');
}

export async function main(argv, io = process) {
  const [command, ...rest] = argv;
  const out = (line) => io.stdout.write(`${line}\n`);
  const fail = (line, code = 1) => {
    io.stderr.write(`tessellarium: ${line}\n`);
    return code;
  };
  try {
    switch (command) {
      case undefined:
      case 'help':
      case '--help':
      case '-h':
        io.stdout.write(HELP);
        return 0;
      case 'methods':
        for (const [method, { description }] of Object.entries(METHODS)) {
          out(`${method.padEnd(18)} ${description}`);
        }
        return 0;
      case 'mcp': {
        // Loaded only here: the SDK is most of the script, and save should start fast.
        const { runMcpServer } = await import('./mcp.mjs');
        await runMcpServer();
        return null;
      }
      case 'save': {
        const { tags, file } = parseSaveArguments(rest);
        const markdown = file === null ? await readStdin(io.stdin) : await readFile(file, 'utf8');
        if (markdown.trim() === '') return fail('nothing to save: the input is empty.');
        const params = { markdown };
        if (tags.length > 0) params.tags = tags;
        let reply;
        try {
          reply = await callBridge('notes.create', params);
        } catch (error) {
          // No app answers here: a computer that logged in sends the note to the account instead.
          if (!(error instanceof BridgeError) || error.code !== 'not_running' || !(await readLogin())) throw error;
          await saveToCloud(markdown, tags);
          out('Sent to your account. It lands in the Agent folder once Tessellarium syncs.');
          return 0;
        }
        if (reply?.ok !== true) return fail(describeError(reply?.error ?? { code: 'bad_reply' }));
        const result = reply.result ?? {};
        const where = result.folder?.path ? ` in ${result.folder.path}` : '';
        out(`Saved "${result.title ?? ''}"${where} (${result.noteId ?? 'no id'}).`);
        return 0;
      }
      case 'login': {
        if (rest.length > 1) throw new UsageError('login takes one code.');
        let code = rest[0];
        if (code === undefined) {
          if (io.stdin.isTTY) io.stderr.write('Paste the code from Tessellarium: ');
          code = await readFirstLine(io.stdin);
        }
        const { label } = await login(code);
        out(`This computer is connected as "${label}". Notes you save here reach your account.`);
        return 0;
      }
      case 'call': {
        const [method, paramsText, extra] = rest;
        if (!method || extra !== undefined) throw new UsageError('call <method> [params]');
        if (!Object.hasOwn(METHODS, method)) {
          throw new UsageError(`Unknown method ${method}; "tessellarium methods" lists them.`);
        }
        let params = {};
        if (paramsText !== undefined) {
          const source = paramsText === '-' ? await readStdin(io.stdin) : paramsText;
          try {
            params = JSON.parse(source);
          } catch {
            throw new UsageError('params must be a JSON object.');
          }
          if (params === null || typeof params !== 'object' || Array.isArray(params)) {
            throw new UsageError('params must be a JSON object.');
          }
        }
        const reply = await callBridge(method, params);
        if (reply?.ok !== true) return fail(describeError(reply?.error ?? { code: 'bad_reply' }));
        out(JSON.stringify(reply.result, null, 2));
        return 0;
      }
      default:
        throw new UsageError(`Unknown command ${command}; "tessellarium help" lists the commands.`);
    }
  } catch (error) {
    if (error instanceof UsageError) return fail(error.message, 2);
    if (error instanceof BridgeError) return fail(error.message, 3);
    if (error instanceof CloudError) return fail(error.message, 4);
    if (error?.code === 'ENOENT' && error.path) return fail(`${error.path}: no such file.`);
    return fail(error?.message ?? String(error));
  }
}
