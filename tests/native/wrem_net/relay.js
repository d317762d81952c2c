// A Nostr relay on loopback for the end-to-end tests: the relay engine with its
// SQLite repository (in memory), behind a WebSocket server. Prints
// "PORT <n>" once it listens; ends when its standard input closes, or, with
// VELMO_NET_OWNER set to a process id, once that process is gone.
'use strict';
const { NostrRelay } = require('@nostr-relay/core');
const { EventRepositorySqlite } = require('@nostr-relay/event-repository-sqlite');
const { WebSocketServer } = require('ws');

async function main() {
  const repo = new EventRepositorySqlite(':memory:');
  await repo.init();
  const relay = new NostrRelay(repo);
  const wss = new WebSocketServer({ host: '127.0.0.1', port: 0, maxPayload: 4 * 1024 * 1024 });
  wss.on('connection', (ws) => {
    relay.handleConnection(ws);
    ws.on('message', async (data) => {
      try {
        await relay.handleMessage(ws, JSON.parse(data));
      } catch (e) {
        // A broken message is the sender's problem.
      }
    });
    ws.on('close', () => relay.handleDisconnect(ws));
    ws.on('error', () => {});
  });
  wss.on('listening', () => process.stdout.write(`PORT ${wss.address().port}\n`));
  const owner = Number(process.env.VELMO_NET_OWNER || 0);
  if (owner > 0) {
    setInterval(() => {
      try {
        process.kill(owner, 0);
      } catch (e) {
        process.exit(0);
      }
    }, 1000);
  } else {
    process.stdin.on('end', () => process.exit(0));
    process.stdin.resume();
  }
}
main().catch((e) => {
  process.stderr.write(String(e) + '\n');
  process.exit(1);
});
