// Runs node-pkware over files for the DCL conformance test, through its stream interface.
// Usage: node dcl_conformance_driver.mjs JOB...   where JOB is "explode IN OUT" or
// "implode DICTIONARY_CODE IN OUT" (binary mode; dictionary code 4, 5 or 6).
// The script is copied next to the node_modules folder that holds node-pkware.
import fs from 'node:fs';
import { pipeline } from 'node:stream/promises';
import { explode, implode, stream, Compression } from 'node-pkware';

const args = process.argv.slice(2);
while (args.length > 0) {
    const mode = args.shift();
    const handler = mode === 'explode' ? explode() : implode(Compression.Binary, Number(args.shift()));
    const input = args.shift();
    const output = args.shift();
    await pipeline(fs.createReadStream(input), stream.through(handler), fs.createWriteStream(output));
}
