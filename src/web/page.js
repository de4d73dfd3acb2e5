// The page around the program: the parameter file from the text area or
// from disk, one run of the program's own core (quorvet.js), its report
// and failure report shown as text, the report's bytes for download, and
// a plot of the iteration rows.
'use strict';
(function () {
  const $ = (id) => document.getElementById(id);
  const svgNamespace = 'http://www.w3.org/2000/svg';

  // The report and the parameter file are Windows-1252, one byte a character.
  const decoder = new TextDecoder('windows-1252');
  const byteOfCharacter = new Map();
  for (let b = 255; b >= 0; b--) byteOfCharacter.set(decoder.decode(Uint8Array.of(b)), b);
  const decode = (bytes) => decoder.decode(bytes);
  // What the text area holds, as the bytes of a parameter file; a
  // character outside Windows-1252 becomes "?", as a plain editor saves it.
  function encode(text) {
    const bytes = [];
    for (const character of text) {
      const b = byteOfCharacter.get(character);
      bytes.push(b === undefined ? 0x3f : b);
    }
    return Uint8Array.from(bytes);
  }
  const shownAsLines = (text) => text.replace(/\r\n/g, '\n');

  const example = $('parameters').value;
  const shownReportLength = 2000000;
  let opened = null;      // a file opened from disk: its text and exact bytes
  let reportBytes = null; // the last run's report, byte for byte
  let quorvet = null;

  // A number as the report writes it: 1.938187433E+06, -1.24E-16, or with
  // a three-digit exponent and no letter, 1.000000000+100.
  function reportNumber(text) {
    const match = /^([+-]?\d*\.\d*)(?:E([+-]\d+)|([+-]\d{3}))$/.exec(text.trim());
    if (match === null) return NaN;
    return Number(match[1] + 'e' + (match[2] !== undefined ? match[2] : match[3]));
  }

  // The iteration rows of the report (columns 1-8, 9-28, 29-48, 49-68,
  // 69-88) and the tolerance from the parameter echo.
  function readReport(text) {
    const lines = text.split('\r\n');
    const rows = [];
    let tolerance = NaN;
    let headingSeen = false;
    for (const line of lines) {
      if (line.includes('Tolerância na pressão')) tolerance = reportNumber(line.slice(0, 20));
      if (line.startsWith('  Iteração')) { headingSeen = true; continue; }
      if (!headingSeen || line.length !== 88) continue;
      rows.push({
        iteration: Number(line.slice(0, 8)),
        exitPressure: reportNumber(line.slice(8, 28)),
        chamberPressure: reportNumber(line.slice(48, 68)),
        change: reportNumber(line.slice(68, 88)),
      });
    }
    return { rows, tolerance };
  }

  // The iteration starts from this chamber pressure (Pa): the first row's
  // change is measured from it.
  const startingPressure = 1.0E7;

  // Whether each row's chamber pressure rose from the one before.
  const rose = (rows, i) => rows[i].chamberPressure > (i === 0 ? startingPressure : rows[i - 1].chamberPressure);

  // Settling: the pressure approaches a level, the change shrinking, even
  // when it overshoots by turns. Swinging: the pressure jumps from one side
  // to the other of zero, or up and down by as much as its own size, row
  // after row. Growing: the change grows row by row.
  function shapeOf(rows) {
    const n = rows.length;
    if (n < 3) return null;
    let signFlips = 0, turns = 0;
    for (let i = 1; i < n; i++) {
      if (Math.sign(rows[i].chamberPressure) !== Math.sign(rows[i - 1].chamberPressure)) signFlips++;
      if (i > 1 && rose(rows, i) !== rose(rows, i - 1)) turns++;
    }
    const last = rows[n - 1];
    const relativeChange = Math.abs(last.change) / Math.abs(last.chamberPressure);
    const tail = rows.slice(-4);
    const growing = tail.every((row, i) => i === 0 || Math.abs(row.change) > Math.abs(tail[i - 1].change));
    if (signFlips * 2 >= n - 1 || (turns * 2 >= n - 2 && relativeChange >= 0.5)) return { shape: 'swinging', growing };
    return { shape: growing ? 'growing' : 'settling', growing };
  }

  function describe(rows, tolerance) {
    if (rows.length === 0) return { shape: 'none', text: 'No iteration rows in the report.' };
    const last = rows[rows.length - 1];
    const stopped = Math.abs(last.change) < tolerance
      ? `stopped at iteration ${last.iteration}, the change below the tolerance`
      : `went on to iteration ${last.iteration}, the iteration limit`;
    const found = shapeOf(rows);
    if (found === null) return { shape: 'short', text: `Too few rows to judge; ${stopped}.` };
    if (found.shape === 'settling') {
      return { shape: 'settling', text: `Settling: the chamber pressure approaches a level, the change shrinking row by row; ${stopped}.` };
    }
    if (found.shape === 'growing') {
      return { shape: 'growing', text: `Growing: the change grows row by row; ${stopped}.` };
    }
    return {
      shape: 'swinging',
      text: 'Swinging: the chamber pressure jumps up and down by as much as its own size' +
        `${found.growing ? ', ever further' : ''}, and settles on no pressure; ${stopped}. ` +
        'The last row is no solution, even with a change below the tolerance.',
    };
  }

  function element(name, attributes, text) {
    const node = document.createElementNS(svgNamespace, name);
    for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, String(value));
    if (text !== undefined) node.textContent = text;
    return node;
  }

  const shortNumber = (x) => (x === 0 ? '0' : Math.abs(x) >= 1e4 || Math.abs(x) < 1e-2
    ? x.toExponential(1).replace('e+', 'E').replace('e-', 'E-') : String(Number(x.toPrecision(3))));

  // Two panels over the iteration number: the chamber pressure (linear)
  // and the size of its change (logarithmic) with the tolerance. Each
  // point is a triangle up where the pressure rose, down where it fell.
  function plot(rows, tolerance, verdict) {
    const box = $('plot');
    box.replaceChildren();
    if (rows.length === 0) return;
    // Each row's direction, then at most about 1,000 points, evenly
    // spread, the last row always among them.
    rows = rows.map((row, i) => ({ ...row, rising: rose(rows, i) }));
    if (rows.length > 1000) {
      const every = Math.ceil(rows.length / 1000);
      rows = rows.filter((row, i) => i % every === 0 || i === rows.length - 1);
    }
    // As wide as its box, so that its text stays legible at a phone's width.
    const width = Math.max(320, Math.min(720, box.clientWidth || 640));
    const left = 64, right = 12, panelHeight = 150, gap = 46, top = 26;
    const height = top + 2 * panelHeight + gap + 40;
    const svg = element('svg', {
      viewBox: `0 0 ${width} ${height}`, role: 'img', 'aria-labelledby': 'plot-title plot-description',
      'data-shape': verdict.shape,
    });
    svg.append(element('title', { id: 'plot-title' }, 'Chamber pressure and its change by iteration'));
    svg.append(element('desc', { id: 'plot-description' }, verdict.text));
    const firstIteration = rows[0].iteration, lastIteration = rows[rows.length - 1].iteration;
    const x = (i) => left + (lastIteration === firstIteration ? 0.5 :
      (i - firstIteration) / (lastIteration - firstIteration)) * (width - left - right);

    // A pressure that changes sign is drawn on a signed logarithmic scale,
    // so that its swings through zero show at every size.
    const crossesZero = rows.some((row) => row.chamberPressure < 0) && rows.some((row) => row.chamberPressure > 0);
    const panels = [
      {
        title: crossesZero ? 'Chamber pressure Pc (Pa), signed log scale' : 'Chamber pressure Pc (Pa)',
        value: (row) => row.chamberPressure, log: false, signedLog: crossesZero, y0: top, name: 'pressure',
      },
      {
        title: 'Size of the change |Dif| (Pa), log scale', value: (row) => Math.abs(row.change), log: true,
        y0: top + panelHeight + gap, name: 'change',
      },
    ];
    for (const panel of panels) {
      const values = rows.map(panel.value).filter((v) => Number.isFinite(v) && (!panel.log || v > 0));
      if (panel.log && tolerance > 0) values.push(tolerance);
      if (values.length === 0) continue;
      const scaled = (v) => (panel.log ? Math.log10(v) : panel.signedLog ? Math.sign(v) * Math.log10(1 + Math.abs(v)) : v);
      let low = values.reduce((a, b) => Math.min(a, b)), high = values.reduce((a, b) => Math.max(a, b));
      if (panel.log) { low = Math.floor(Math.log10(low)); high = Math.ceil(Math.log10(high)); }
      if (panel.signedLog) { low = Math.floor(scaled(low)); high = Math.ceil(scaled(high)); }
      if (low === high) { low -= 1; high += 1; }
      const y = (v) => panel.y0 + panelHeight - ((scaled(v) - low) / (high - low)) * panelHeight;
      svg.append(element('text', { x: left, y: panel.y0 - 8, class: 'panel-title' }, panel.title));
      // Grid lines and their values: each power of ten (thinned out), or five steps.
      const ticks = [];
      if (panel.log) {
        const step = Math.max(1, Math.ceil((high - low) / 6));
        for (let e = low; e <= high; e += step) ticks.push([10 ** e, `1E${e}`]);
      } else if (panel.signedLog) {
        const step = Math.max(1, Math.ceil(Math.max(high, -low) / 3));
        ticks.push([0, '0']);
        for (let e = step; e <= Math.max(high, -low); e += step) {
          if (e <= high) ticks.push([10 ** e, `1E${e}`]);
          if (-e >= low) ticks.push([-(10 ** e), `-1E${e}`]);
        }
      } else {
        for (let k = 0; k <= 4; k++) { const v = low + (k / 4) * (high - low); ticks.push([v, shortNumber(v)]); }
      }
      for (const [v, label] of ticks) {
        svg.append(element('line', { x1: left, x2: width - right, y1: y(v), y2: y(v), class: 'grid' }));
        svg.append(element('text', { x: left - 6, y: y(v) + 4, 'text-anchor': 'end' }, label));
      }
      svg.append(element('line', { x1: left, x2: left, y1: panel.y0, y2: panel.y0 + panelHeight, class: 'axis' }));
      svg.append(element('line', {
        x1: left, x2: width - right, y1: panel.y0 + panelHeight, y2: panel.y0 + panelHeight, class: 'axis',
      }));
      if (panel.log && tolerance > 0) {
        svg.append(element('line', {
          x1: left, x2: width - right, y1: y(tolerance), y2: y(tolerance), class: 'tolerance',
        }));
        svg.append(element('text', {
          x: left + 6, y: y(tolerance) - 5, class: 'tolerance-label',
        }, `tolerance ${shortNumber(tolerance)} Pa`));
      }
      const drawn = rows.filter((row) => Number.isFinite(panel.value(row)) && (!panel.log || panel.value(row) > 0));
      svg.append(element('polyline', {
        class: 'path', points: drawn.map((row) => `${x(row.iteration)},${y(panel.value(row))}`).join(' '),
      }));
      if (!panel.log && low < 0 && high > 0) {
        svg.append(element('line', { x1: left, x2: width - right, y1: y(0), y2: y(0), class: 'axis' }));
      }
      const size = rows.length > 120 ? 2.5 : 4.5;
      for (const row of drawn) {
        const cx = x(row.iteration), cy = y(panel.value(row));
        const rising = row.rising;
        const points = rising
          ? `${cx},${cy - size} ${cx - size},${cy + size} ${cx + size},${cy + size}`
          : `${cx},${cy + size} ${cx - size},${cy - size} ${cx + size},${cy - size}`;
        svg.append(element('polygon', {
          points, class: rising ? 'rise' : 'fall', 'data-panel': panel.name,
          'data-iteration': row.iteration, 'data-value': panel.value(row),
        }));
      }
    }
    // The iteration axis, under the lower panel.
    const axisY = top + 2 * panelHeight + gap;
    const step = Math.max(1, Math.ceil((lastIteration - firstIteration) / 8));
    for (let i = firstIteration; i <= lastIteration; i += step) {
      svg.append(element('text', { x: x(i), y: axisY + 16, 'text-anchor': 'middle' }, String(i)));
    }
    svg.append(element('text', { x: (left + width - right) / 2, y: axisY + 34, 'text-anchor': 'middle' },
      'iteration   (▲ pressure rose, ▼ pressure fell)'));
    box.append(svg);
  }

  function parameterBytes() {
    const text = $('parameters').value;
    return opened !== null && opened.text === text ? opened.bytes : encode(text);
  }

  function run() {
    if (quorvet === null) return;
    const result = quorvet.runQuorvet(parameterBytes());
    reportBytes = result.report;
    const reportText = decode(result.report);
    // A long report is shown in part; the download holds all of it.
    $('report').textContent = reportText.length <= shownReportLength ? shownAsLines(reportText)
      : `${shownAsLines(reportText.slice(0, shownReportLength))}\n… ${(reportText.length - shownReportLength)
        .toLocaleString('en')} bytes more: download the report to see them all.`;
    $('report-size').textContent = `${result.report.length.toLocaleString('en')} bytes, Windows-1252, CR LF`;
    $('download').disabled = result.report.length === 0;
    const failed = result.status !== 0;
    $('failure-box').hidden = !failed;
    $('failure').textContent = failed ? shownAsLines(decode(result.failureReport)) : '';
    document.body.dataset.status = String(result.status);
    const { rows, tolerance } = readReport(reportText);
    const verdict = failed && rows.length === 0
      ? { shape: 'none', text: 'No iteration rows: the run failed before them.' }
      : describe(rows, tolerance);
    const shown = $('verdict');
    shown.textContent = failed && rows.length > 0 ? `${verdict.text} The run failed after these rows.` : verdict.text;
    shown.dataset.shape = verdict.shape;
    shownPlot = [rows, tolerance, verdict];
    plot(...shownPlot);
  }
  let shownPlot = null;
  let resizing = null;
  window.addEventListener('resize', () => {
    clearTimeout(resizing);
    resizing = setTimeout(() => { if (shownPlot !== null) plot(...shownPlot); }, 150);
  });

  function download() {
    if (reportBytes === null) return;
    const url = URL.createObjectURL(new Blob([reportBytes], { type: 'application/octet-stream' }));
    const link = document.createElement('a');
    link.href = url;
    link.download = 'quorvet.txt';
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }

  async function openFile(file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const text = decode(bytes);
    $('parameters').value = text;
    // The text area shows CR LF as one line end: the bytes run as they are
    // as long as the text is not changed.
    opened = { text: $('parameters').value, bytes };
    $('opened').textContent = `Opened ${file.name} (${bytes.length.toLocaleString('en')} bytes).`;
    run();
  }

  $('run').addEventListener('click', run);
  $('parameters').addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) { event.preventDefault(); run(); }
  });
  $('open').addEventListener('click', () => $('open-file').click());
  $('open-file').addEventListener('change', (event) => {
    const file = event.target.files[0];
    if (file !== undefined) openFile(file);
    event.target.value = '';
  });
  $('example').addEventListener('click', () => {
    $('parameters').value = example;
    opened = null;
    $('opened').textContent = '';
    run();
  });
  $('download').addEventListener('click', download);

  createQuorvet().then((module) => {
    quorvet = module;
    document.body.dataset.ready = 'true';
    run();
  });
}());
