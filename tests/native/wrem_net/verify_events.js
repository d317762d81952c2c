// Asks a relay on loopback for every frame event and checks each with
// nostr-tools; prints "valid <n> invalid <m>".
'use strict';
const { verifyEvent } = require('nostr-tools/pure');
const WebSocket = require('ws');
const ws = new WebSocket(process.argv[2]);
let valid = 0;
let invalid = 0;
const done = () => {
  process.stdout.write(`valid ${valid} invalid ${invalid}\n`);
  ws.close();
  process.exit(0);
};
setTimeout(done, 10000);
ws.on('open', () => ws.send(JSON.stringify(['REQ', 'v', { kinds: [1059] }])));
ws.on('message', (d) => {
  const m = JSON.parse(d);
  if (m[0] === 'EVENT') verifyEvent(m[2]) ? valid++ : invalid++;
  if (m[0] === 'EOSE') done();
});
ws.on('error', () => done());
