// The page's module in batch, under Node: runs the page's run of the
// program on many parameter files, each in an empty folder of its own, and
// writes the results as quorvet_batch does, so that compare.py compares
// them byte for byte with the Linux build's.
//
//   node webBatch.js <quorvet.js> <sets> <results>
//
// <sets>: each parameter file as its length in decimal, a line feed and
// its bytes. <results>: for each in turn "set <number> status <status>\n",
// "report <length>\n" and the report's bytes, "stderr <length>\n" and the
// failure report's bytes.
'use strict';
const fs = require('fs');
const path = require('path');

function readSets(data) {
  const sets = [];
  let at = 0;
  while (at < data.length) {
    const end = data.indexOf(0x0a, at);
    if (end < 0) throw new Error('malformed set');
    const length = Number(data.subarray(at, end).toString('latin1'));
    if (!Number.isInteger(length) || end + 1 + length > data.length) throw new Error('malformed set');
    sets.push(data.subarray(end + 1, end + 1 + length));
    at = end + 1 + length;
  }
  return sets;
}

async function main() {
  if (process.argv.length !== 5) {
    process.stderr.write('usage: node webBatch.js <quorvet.js> <sets> <results>\n');
    process.exit(2);
  }
  const [modulePath, setsPath, resultsPath] = process.argv.slice(2);
  const createQuorvet = require(path.resolve(modulePath));
  const quorvet = await createQuorvet();
  const out = [];
  readSets(fs.readFileSync(setsPath)).forEach((parameters, index) => {
    const run = quorvet.runQuorvet(parameters);
    out.push(Buffer.from(`set ${index + 1} status ${run.status}\nreport ${run.report.length}\n`, 'latin1'));
    out.push(Buffer.from(run.report));
    out.push(Buffer.from(`stderr ${run.failureReport.length}\n`, 'latin1'));
    out.push(Buffer.from(run.failureReport));
  });
  fs.writeFileSync(resultsPath, Buffer.concat(out));
}

main().catch((error) => {
  process.stderr.write(`${error.stack || error}\n`);
  process.exit(2);
});
