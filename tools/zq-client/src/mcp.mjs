// A Model Context Protocol server on stdio: one tool per bridge method.
import { McpServer } from '@modelcontextprotocol/sdk/server/mcp.js';
import { StdioServerTransport } from '@modelcontextprotocol/sdk/server/stdio.js';
import { BridgeError, callBridge } from './bridge.mjs';
import { METHODS, toolName } from './methods.mjs';
import { VERSION } from './version.mjs';

function text(value) {
  return { type: 'text', text: typeof value === 'string' ? value : JSON.stringify(value, null, 2) };
}

export async function callAsTool(method, args, call = callBridge) {
  let reply;
  try {
    reply = await call(method, args ?? {}, { client: 'mcp' });
  } catch (error) {
    const code = error instanceof BridgeError ? error.code : 'internal';
    return { isError: true, content: [text({ code, message: error.message })] };
  }
  if (!reply || reply.ok !== true) {
    return { isError: true, content: [text(reply?.error ?? reply)] };
  }
  const content = [text(reply.result)];
  const result = reply.result;
  if (method === 'notes.readImage' && typeof result?.data === 'string' && result.mimeType) {
    content.push({ type: 'image', data: result.data, mimeType: result.mimeType });
  }
  return { content };
}

export function createMcpServer(call = callBridge) {
  const server = new McpServer({ name: 'tessellarium', version: VERSION });
  for (const [method, { description, params }] of Object.entries(METHODS)) {
    server.registerTool(
      toolName(method),
      { title: method, description, inputSchema: params },
      async (args) => callAsTool(method, args, call),
    );
  }
  return server;
}

export async function runMcpServer() {
  const server = createMcpServer();
  await server.connect(new StdioServerTransport());
}
