// The playground page: the panes, the examples menu, the work kept in the
// browser's storage, running the host in a Web Worker, the output (report,
// trace, dump tables, errors at their place in the script), snapshots,
// share links, and saving what the page holds as files.
'use strict';

(() => {
  const $ = id => document.getElementById(id);
  const {SCRIPT_NAME, plainName} = KelvoranShare;
  const examples = window.KELVORAN_EXAMPLES || [];
  // Where the work is kept between visits, and how long after the last
  // change it is written there.
  const STORE_KEY = 'kelvoran-playground';
  const SAVE_DELAY_MS = 300;
  // A line of output is shown up to this many characters (the rest is in
  // the saved output); a running report shows its last LIVE_LINES lines.
  const VIEW_LINE = 2000;
  const LIVE_LINES = 200;

  function say(text) {
    $('status').textContent = text;
  }
  const plural = (n, word) => `${n.toLocaleString('en')} ${word}${n === 1 ? '' : 's'}`;

  // Offers bytes or a text as a file to save.
  function download(name, contents, type = 'text/plain') {
    const url = URL.createObjectURL(new Blob([contents], {type}));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(url), 0);
  }
  async function copy(text, what) {
    try {
      await navigator.clipboard.writeText(text);
      say(`copied ${what}`);
    } catch {
      say(`the browser did not let the page copy ${what}; use Save instead`);
    }
  }

  // ---- The workspace --------------------------------------------------------
  // Whether the work has changed since an example or a link was loaded:
  // only then does replacing it ask first.
  let edited = false;
  let saveTimer = 0;

  const editor = KelvoranEditor.create($('editor'), {
    label: 'Report script',
    onRun: () => run(),
    onChange: changed,
  });

  function changed() {
    edited = true;
    keep();
  }
  // Writes the work to the storage soon: after a change, or a run's files.
  function keep() {
    clearTimeout(saveTimer);
    saveTimer = setTimeout(save, SAVE_DELAY_MS);
  }

  function workspace() {
    return {script: editor.value, data: Object.fromEntries(data),
            snapshots: Object.fromEntries(snapshots), quiet: $('quiet').checked};
  }
  function setWorkspace(state) {
    editor.value = state.script;
    setData(state.data || {});
    snapshots.clear();
    for (const [name, bytes] of Object.entries(state.snapshots || {})) snapshots.set(name, bytes);
    showSnapshots();
    $('quiet').checked = !!state.quiet;
    clearOutput();
  }

  // The work as the browser's storage keeps it: texts as they are, bytes
  // as base64. The tables of files are made from their entries, each name
  // an own property: assigned by name, a file named __proto__ would be lost.
  function save() {
    clearTimeout(saveTimer);
    const state = workspace();
    const files = Object.fromEntries(Object.entries(state.data).map(([name, contents]) =>
        [name, typeof contents === 'string' ? {text: contents}
                                            : {bytes: KelvoranShare.toBase64(contents)}]));
    const kept = Object.fromEntries(Object.entries(state.snapshots).map(([name, bytes]) =>
        [name, KelvoranShare.toBase64(bytes)]));
    try {
      localStorage.setItem(STORE_KEY, JSON.stringify(
          {v: 1, edited, script: state.script, data: files, snapshots: kept,
           quiet: state.quiet}));
    } catch {
      say('the browser would not keep this work (its storage is full or off): ' +
          'save the script and files before leaving');
    }
  }
  // The work kept from the last visit, or null when there is none or the
  // storage holds something else (another version's, or damaged).
  function saved() {
    try {
      const kept = JSON.parse(localStorage.getItem(STORE_KEY));
      if (!kept || typeof kept.script !== 'string') return null;
      const data = [], snapshotFiles = [];
      for (const [name, file] of Object.entries(kept.data || {})) {
        if (!plainName(name) || !file) continue;
        if (typeof file.text === 'string') data.push([name, file.text]);
        else if (typeof file.bytes === 'string')
          data.push([name, KelvoranShare.fromBase64(file.bytes)]);
      }
      for (const [name, bytes] of Object.entries(kept.snapshots || {}))
        if (plainName(name) && typeof bytes === 'string')
          snapshotFiles.push([name, KelvoranShare.fromBase64(bytes)]);
      return {script: kept.script, data: Object.fromEntries(data),
              snapshots: Object.fromEntries(snapshotFiles), quiet: kept.quiet === true,
              edited: kept.edited === true};
    } catch {
      return null;
    }
  }
  // Loads a case that replaces the work: an example, a link.
  function replaceWork(state) {
    setWorkspace(state);
    edited = false;
    save();
  }
  // Asks before replacing work that was changed; true to go on.
  function mayReplace(what) {
    return !edited || confirm(`Replace your edited script and files with ${what}? ` +
                              'Your changes are lost.');
  }
  addEventListener('pagehide', save);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') save();
  });

  // ---- Data files -----------------------------------------------------------
  const data = new Map();  // name -> text, or bytes as read from disk
  let current = null;

  // Bytes that are UTF-8 become a text; others stay bytes, shown with
  // U+FFFD where they are not, and run as they are.
  function fromDisk(bytes) {
    try {
      return new TextDecoder('utf-8', {fatal: true}).decode(bytes);
    } catch {
      return bytes;
    }
  }
  function showFiles() {
    const select = $('data-file');
    select.replaceChildren();
    for (const name of data.keys()) select.add(new Option(name, name));
    const none = data.size === 0;
    if (none) current = null;
    else if (!data.has(current)) current = data.keys().next().value;
    select.value = current || '';
    const contents = none ? '' : data.get(current);
    const bytes = typeof contents !== 'string';
    $('data-text').value = bytes ? new TextDecoder().decode(contents) : contents;
    $('data-text').disabled = none;
    $('data-bytes').hidden = !bytes;
    $('data-name').value = current || '';
    for (const id of ['data-file', 'data-rename', 'data-remove', 'data-name', 'data-save'])
      $(id).disabled = none;
  }
  function setData(files) {
    data.clear();
    for (const [name, contents] of Object.entries(files)) data.set(name, contents);
    current = null;
    showFiles();
  }
  function freeName(base) {
    let name = base, n = 1;
    while (data.has(name)) name = base.replace(/(\.csv)?$/, `-${++n}$1`);
    return name;
  }
  $('data-file').addEventListener('change', e => {
    current = e.target.value;
    showFiles();
  });
  $('data-text').addEventListener('input', e => {
    if (current === null) return;
    data.set(current, e.target.value);
    $('data-bytes').hidden = true;
    changed();
  });
  $('data-add').addEventListener('click', () => {
    current = freeName('new.csv');
    data.set(current, 'name,value\n');
    showFiles();
    changed();
    $('data-name').focus();
    $('data-name').select();
  });
  function rename() {
    const name = $('data-name').value.trim();
    if (current === null || name === current) return;
    if (!plainName(name) || data.has(name)) {
      say(`"${name}" cannot be a data file's name here: ` +
          (data.has(name) ? 'a file has it already' : 'it must be a plain file name'));
      return;
    }
    // Keep the order: rebuild the map with the new name in the old place.
    const entries = [...data.entries()].map(([n, t]) => [n === current ? name : n, t]);
    data.clear();
    for (const [n, t] of entries) data.set(n, t);
    current = name;
    showFiles();
    changed();
    say(`renamed to ${name}`);
  }
  $('data-rename').addEventListener('click', rename);
  $('data-name').addEventListener('keydown', e => {
    if (e.key === 'Enter') rename();
  });
  $('data-remove').addEventListener('click', () => {
    if (current === null) return;
    if (data.get(current).length && !confirm(`Remove ${current}? Its contents are lost.`)) return;
    data.delete(current);
    say(`removed ${current}`);
    current = null;
    showFiles();
    changed();
  });
  $('data-save').addEventListener('click', () => {
    if (current !== null) download(current, data.get(current), 'text/csv');
  });
  // Files from disk: a name the page cannot use is said, not skipped in
  // silence, and one that is taken is replaced only when the user says so.
  async function openFiles(files, table, convert, shown) {
    const refusedNames = [], opened = [];
    for (const file of files) {
      if (!plainName(file.name)) {
        refusedNames.push(file.name);
        continue;
      }
      if (table.has(file.name) && !confirm(`Replace ${file.name} with the file from disk?`))
        continue;
      table.set(file.name, convert(new Uint8Array(await file.arrayBuffer())));
      opened.push(file.name);
    }
    if (opened.length) changed();
    shown(opened);
    say([opened.length ? `opened ${opened.join(', ')}` : '',
         refusedNames.length ? `not opened (a name the page keeps for itself): ${refusedNames.join(', ')}` : '']
            .filter(Boolean).join('; '));
  }
  $('data-open').addEventListener('change', async e => {
    await openFiles([...e.target.files], data, fromDisk, opened => {
      if (opened.length) current = opened[opened.length - 1];
      showFiles();
    });
    e.target.value = '';
  });

  // ---- Snapshots ------------------------------------------------------------
  const snapshots = new Map();  // name -> Uint8Array
  const links = [];
  function showSnapshots() {
    for (const url of links.splice(0)) URL.revokeObjectURL(url);
    const list = $('snapshots');
    list.replaceChildren();
    for (const [name, bytes] of snapshots) {
      const item = document.createElement('li');
      const link = document.createElement('a');
      const url = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
      links.push(url);
      link.href = url;
      link.download = name;
      link.textContent = `${name} (${plural(bytes.length, 'byte')})`;
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.textContent = 'Remove';
      remove.setAttribute('aria-label', `Remove ${name}`);
      remove.addEventListener('click', () => {
        if (!confirm(`Remove the snapshot ${name}?`)) return;
        snapshots.delete(name);
        showSnapshots();
        changed();
        $('snapshot-open').focus();
      });
      item.append(link, ' ', remove);
      list.append(item);
    }
    if (snapshots.size === 0) {
      const item = document.createElement('li');
      item.className = 'hint';
      item.textContent = 'none yet';
      list.append(item);
    }
  }
  $('snapshot-open').addEventListener('change', async e => {
    await openFiles([...e.target.files], snapshots, bytes => bytes, showSnapshots);
    e.target.value = '';
  });

  // ---- Output ---------------------------------------------------------------
  const ERROR_AT = new RegExp(`^${SCRIPT_NAME.replace('.', '\\.')}:(\\d+):(\\d+): (.*)$`);
  let lastLines = [];  // the last run's report and trace lines, for saving

  // "  1 \"Sales\" 10 ..." -> cells; texts keep their quotes.
  function cells(line) {
    return line.trim().match(/"(?:[^"\\]|\\.)*"|\S+/g) || [];
  }
  const DUMP_COLUMNS = ['#', 'name', 'sum', 'min', 'max', 'count', 'min who', 'max who'];

  function dumpTable(title, summary, rows) {
    const figure = document.createElement('figure');
    figure.className = 'dump';
    const table = document.createElement('table');
    const caption = document.createElement('caption');
    caption.textContent = `${title}: ${summary.trim()}`;
    table.append(caption);
    const head = table.createTHead().insertRow();
    for (const name of DUMP_COLUMNS) {
      const th = document.createElement('th');
      th.scope = 'col';
      th.textContent = name;
      head.append(th);
    }
    const body = table.createTBody();
    for (const row of rows) {
      const tr = body.insertRow();
      for (const cell of cells(row)) tr.insertCell().textContent = cell;
    }
    figure.append(table);
    return figure;
  }

  // One line of output in a <pre>: a trace line marked, a long line cut
  // with a note of how much is not shown.
  function appendLine(pre, {stream, text, cut}) {
    const shown = text.length > VIEW_LINE ? text.slice(0, VIEW_LINE) : text;
    const line = stream === 'trace' ? document.createElement('span') : null;
    if (line) {
      line.className = 'trace';
      line.textContent = shown;
      pre.append(line);
    } else {
      pre.append(shown);
    }
    if (shown.length < text.length || cut) {
      const note = document.createElement('span');
      note.className = 'line-cut';
      const more = text.length - shown.length;
      note.textContent = ` … ${[more ? plural(more, 'more character') : '',
                                cut ? `${plural(cut, 'byte')} not kept` : '']
                                   .filter(Boolean).join(', ')}`;
      pre.append(note);
    }
    pre.append('\n');
  }

  // The report and trace as blocks: runs of lines in a <pre>, each dump
  // of the report as a table.
  function renderOutput(lines) {
    const output = $('output');
    output.replaceChildren();
    let pre = null;
    const isOut = i => lines[i] && lines[i].stream === 'out';
    for (let i = 0; i < lines.length; ++i) {
      const text = lines[i].text;
      if (isOut(i) && /^dump \S/.test(text) && isOut(i + 1) && isOut(i + 2) &&
          /^ {2}\d+ records?, \d+ bytes$/.test(lines[i + 1].text) &&
          /^ {2}# name/.test(lines[i + 2].text)) {
        const rows = [];
        let j = i + 3;
        while (isOut(j) && /^ {2}\d+ /.test(lines[j].text)) rows.push(lines[j++].text);
        pre = null;
        output.append(dumpTable(text, lines[i + 1].text, rows));
        i = j - 1;
        continue;
      }
      if (!pre) {
        pre = document.createElement('pre');
        pre.className = 'report';
        output.append(pre);
      }
      appendLine(pre, lines[i]);
    }
  }

  function renderErrors(lines) {
    const list = $('errors');
    list.replaceChildren();
    const marks = [];
    for (const {text} of lines) {
      const item = document.createElement('li');
      const at = ERROR_AT.exec(text);
      if (at) {
        const [lineNo, byteColumn, message] = [Number(at[1]), Number(at[2]), at[3]];
        const column = editor.characterColumn(lineNo, byteColumn);
        marks.push({line: lineNo, message});
        const button = document.createElement('button');
        button.type = 'button';
        button.className = 'error-at';
        button.dataset.line = lineNo;
        button.dataset.column = column;
        button.textContent = `Line ${lineNo}, column ${column}: ${message}`;
        button.addEventListener('click', () => editor.goTo(lineNo, byteColumn));
        item.append(button);
      } else {
        item.textContent = text;
      }
      list.append(item);
    }
    if (marks.length) {
      const note = document.createElement('li');
      note.className = 'hint';
      note.textContent = 'The host stops at the first error of a script: ' +
                         'mend it and run again to see the next.';
      list.append(note);
    }
    editor.mark(marks);
  }

  // Empties the output pane; `ran` when a run begins, so that the pane's
  // hint, which asks for one, goes.
  function clearOutput(ran = false) {
    $('output').replaceChildren();
    $('output').classList.toggle('ran', ran);
    $('errors').replaceChildren();
    lastLines = [];
    editor.mark([]);
    $('output-save').disabled = $('output-copy').disabled = true;
  }
  const outputText = () => lastLines.map(l => l.text + '\n').join('');

  // ---- Running --------------------------------------------------------------
  const workerUrl = URL.createObjectURL(
      new Blob([window.KELVORAN_WORKER_SOURCE || ''], {type: 'text/javascript'}));
  let worker = null, running = null;

  // Where focus goes once a run is over, when it was on the run's buttons
  // (or lost with them): the first error, else the report.
  function focusAfter(stopped) {
    const at = document.activeElement;
    if (at && at !== document.body && at !== $('run') && at !== $('stop')) return;
    const target = stopped ? $('run') : (document.querySelector('.error-at') || $('output'));
    target.focus({preventScroll: true});
    // One pane above the other, the output may lie below the fold.
    const pane = $('output-pane'), box = pane.getBoundingClientRect();
    if (box.top < 0 || box.top > innerHeight - 80) pane.scrollIntoView({block: 'start'});
  }

  // Seconds since the run began, to `digits` places.
  const elapsed = digits => ((performance.now() - running.started) / 1000).toFixed(digits);

  function finish(message, stopped = false) {
    clearInterval(running.timer);
    running = null;
    $('run').disabled = false;
    $('stop').disabled = true;
    $('output-save').disabled = $('output-copy').disabled = lastLines.length === 0;
    document.body.classList.remove('running');
    say(message);
    focusAfter(stopped);
  }

  function showLive() {
    const report = running.lines.filter(l => l.stream !== 'err');
    if (report.length === running.shown) return;
    running.shown = report.length;
    const pre = document.createElement('pre');
    pre.className = 'report';
    for (const line of report.slice(-LIVE_LINES)) appendLine(pre, line);
    $('output').replaceChildren(pre);
  }

  function run() {
    if (running) return;
    if (!worker) {
      worker = new Worker(workerUrl);
      worker.onmessage = event => receive(event.data);
      worker.onerror = event => {
        event.preventDefault();
        if (running) {
          renderErrors([{text: `the run failed: ${event.message}`}]);
          finish('the run failed');
        }
      };
    }
    const hadFocus = document.activeElement === $('run');
    running = {lines: [], started: performance.now(), timer: 0, shown: 0};
    clearOutput(true);
    $('run').disabled = true;
    $('stop').disabled = false;
    if (hadFocus) $('stop').focus();
    document.body.classList.add('running');
    const tick = () => {
      say(`Running… ${elapsed(1)} s, ${plural(running.lines.length, 'line')} (Esc stops)`);
      showLive();
    };
    running.timer = setInterval(tick, 250);
    tick();
    worker.postMessage({type: 'run', ...workspace()});
  }

  function showRun(failure) {
    lastLines = running.lines.filter(l => l.stream !== 'err');
    renderOutput(lastLines);
    renderErrors([...running.lines.filter(l => l.stream === 'err'),
                  ...(failure ? [{text: failure}] : [])]);
  }

  function receive(message) {
    if (!running) return;
    if (message.type === 'lines') {
      running.lines.push(...message.lines);
    } else if (message.type === 'done') {
      // Kept by the rule that every other way in keeps to: a script may
      // write under the name of the script or of the snapshots' folder,
      // which no link or later run could carry.
      for (const [name, bytes] of Object.entries(message.files))
        if (plainName(name)) snapshots.set(name, bytes);
      showSnapshots();
      keep();
      showRun();
      const {lines: droppedLines, bytes: droppedBytes} = message.dropped;
      if (droppedLines) {
        const cut = document.createElement('p');
        cut.className = 'output-cut';
        cut.textContent = `… and ${plural(droppedLines, 'more line')} ` +
                          `(${plural(droppedBytes, 'byte')}), not kept`;
        $('output').append(cut);
      }
      const errors = running.lines.filter(l => l.stream === 'err').length;
      finish(`Finished in ${elapsed(2)} s, exit status ${message.status}` +
             (errors ? `, ${plural(errors, 'error line')}` : ''));
    } else if (message.type === 'failed') {
      showRun(message.text);
      finish('the run failed');
    }
  }

  function stop() {
    if (!running) return;
    worker.terminate();
    worker = null;
    showRun();
    finish(`Stopped after ${elapsed(1)} s`, true);
  }

  $('run').addEventListener('click', run);
  $('stop').addEventListener('click', stop);
  document.addEventListener('keydown', e => {
    if (e.key === 'Escape' && running) {
      e.preventDefault();
      stop();
    } else if (e.key === 'Enter' && (e.ctrlKey || e.metaKey) && e.target !== editor.element) {
      e.preventDefault();
      run();
    }
  });
  $('quiet').addEventListener('change', changed);
  $('output-save').addEventListener('click', () => download('report.txt', outputText()));
  $('output-copy').addEventListener('click', () => copy(outputText(), 'the output'));
  $('script-save').addEventListener('click', () => download(SCRIPT_NAME, editor.value));

  // ---- Examples -------------------------------------------------------------
  const menu = $('examples');
  examples.forEach((example, i) => {
    const option = new Option(example.title, String(i));
    option.title = example.title;
    menu.add(option);
  });
  function loadExample(example) {
    replaceWork({script: example.script, data: example.files || {}, snapshots: {},
                 quiet: $('quiet').checked});
  }
  // Loaded by the button, not on choosing: a choice made with the arrow
  // keys would otherwise replace the script at every step.
  $('load-example').addEventListener('click', () => {
    const example = examples[Number(menu.value)];
    if (!example || !mayReplace(`"${example.title}"`)) return;
    loadExample(example);
    say(`loaded: ${example.title}`);
  });

  // ---- Share links ----------------------------------------------------------
  $('share').addEventListener('click', async () => {
    const field = $('share-link');
    let fragment;
    try {
      fragment = await KelvoranShare.encode(workspace());
    } catch (failure) {
      field.hidden = true;
      say(`no link made: ${failure.message}`);
      return;
    }
    const link = location.href.replace(/#.*$/, '') + fragment;
    field.hidden = false;
    field.value = link;
    field.focus();
    field.select();
    try {
      await navigator.clipboard.writeText(link);
      say(`the link (${plural(link.length, 'character')}) is on the clipboard and in the field`);
    } catch {
      say(`the link (${plural(link.length, 'character')}) is in the field: copy it from there`);
    }
  });

  // A link that cannot be opened: said in plain words where the output
  // goes, and nothing of it loaded.
  function brokenLink(failure, holding) {
    const reason = failure && failure.shareRefusal ? failure.message
                                                   : 'the link is cut short or damaged';
    const text = `This shared link cannot be opened: ${reason}. Nothing was loaded from it; ` +
                 `the editor holds ${holding}.`;
    renderErrors([{text}]);
    say('the shared link cannot be opened');
  }

  // Reads the fragment: at load, and when a page changes it later.
  async function openLink(holding) {
    if (!location.hash.startsWith('#s=')) return false;
    let state;
    try {
      state = await KelvoranShare.decode(location.hash);
    } catch (failure) {
      brokenLink(failure, holding);
      return false;
    }
    if (!mayReplace('the shared case of the link')) {
      say('kept your work; the shared case was not loaded');
      return false;
    }
    replaceWork(state);
    // The case is now the work kept in the browser: a reload shows it as
    // edited since, not the link's once more.
    history.replaceState(null, '', location.href.replace(/#.*$/, ''));
    say('opened the shared script and data');
    return true;
  }
  window.addEventListener('hashchange', () => openLink('your work as it was'));

  async function start() {
    showSnapshots();
    const kept = saved();
    const linking = location.hash.startsWith('#s=');
    if (kept) {
      setWorkspace(kept);
      edited = kept.edited;
    } else if (linking) {
      // Nothing in the place of a link that cannot be opened: neither the
      // demo, which could pass for the shared case, nor anything of it.
      replaceWork({script: '', data: {}});
    } else if (examples.length) {
      loadExample(examples[0]);
    }
    const linked = await openLink(kept ? 'your saved work' : 'an empty script');
    if (kept && !linked && !location.hash) say('your work, as you left it');
    document.body.dataset.ready = 'true';
  }
  start();
})();
