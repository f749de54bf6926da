// The playground page: the panes, the examples menu, running the host in a
// Web Worker, the output (report, trace, dump tables, errors at their
// place in the script), snapshots, and share links.
'use strict';

(() => {
  const $ = id => document.getElementById(id);
  const SCRIPT_NAME = 'report.kvr';
  const examples = window.KELVORAN_EXAMPLES || [];

  const editor = KelvoranEditor.create($('editor'), {
    label: 'Report script',
    onRun: () => run(),
  });

  // ---- Data files ---------------------------------------------------------
  const data = new Map();  // name -> text, in the order shown
  let current = null;

  function showFiles() {
    const select = $('data-file');
    select.innerHTML = '';
    for (const name of data.keys()) select.add(new Option(name, name));
    const none = data.size === 0;
    if (none) current = null;
    else if (!data.has(current)) current = data.keys().next().value;
    select.value = current || '';
    $('data-text').value = none ? '' : data.get(current);
    $('data-text').disabled = none;
    $('data-name').value = current || '';
    for (const id of ['data-file', 'data-rename', 'data-remove', 'data-name'])
      $(id).disabled = none;
  }
  function setData(files) {
    data.clear();
    for (const [name, text] of Object.entries(files)) data.set(name, text);
    current = null;
    showFiles();
  }
  // A plain file name, and none of the worker's own (the script's, and the
  // folder of the snapshots).
  function validName(name) {
    return /^[^/\\\0]+$/.test(name) && name !== '.' && name !== '..' &&
           name !== SCRIPT_NAME && name !== 'files';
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
    if (current !== null) data.set(current, e.target.value);
  });
  $('data-add').addEventListener('click', () => {
    current = freeName('new.csv');
    data.set(current, 'name,value\n');
    showFiles();
    $('data-name').focus();
    $('data-name').select();
  });
  function rename() {
    const name = $('data-name').value.trim();
    if (current === null || name === current) return;
    if (!validName(name) || data.has(name)) {
      say(`"${name}" cannot be a data file's name here`);
      return;
    }
    // Keep the order: rebuild the map with the new name in the old place.
    const entries = [...data.entries()].map(([n, t]) => [n === current ? name : n, t]);
    data.clear();
    for (const [n, t] of entries) data.set(n, t);
    current = name;
    showFiles();
    say(`renamed to ${name}`);
  }
  $('data-rename').addEventListener('click', rename);
  $('data-name').addEventListener('keydown', e => {
    if (e.key === 'Enter') rename();
  });
  $('data-remove').addEventListener('click', () => {
    if (current === null) return;
    data.delete(current);
    say(`removed ${current}`);
    current = null;
    showFiles();
  });
  $('data-open').addEventListener('change', async e => {
    for (const file of e.target.files) {
      if (!validName(file.name)) continue;
      data.set(file.name, await file.text());
      current = file.name;
    }
    e.target.value = '';
    showFiles();
  });

  // ---- Snapshots ----------------------------------------------------------
  const snapshots = new Map();  // name -> Uint8Array
  const links = [];
  function showSnapshots() {
    for (const url of links.splice(0)) URL.revokeObjectURL(url);
    const list = $('snapshots');
    list.innerHTML = '';
    for (const [name, bytes] of snapshots) {
      const item = document.createElement('li');
      const link = document.createElement('a');
      const url = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
      links.push(url);
      link.href = url;
      link.download = name;
      link.textContent = `${name} (${bytes.length} bytes)`;
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.textContent = 'Remove';
      remove.setAttribute('aria-label', `Remove ${name}`);
      remove.addEventListener('click', () => {
        snapshots.delete(name);
        showSnapshots();
      });
      item.append(link, ' ', remove);
      list.append(item);
    }
    if (snapshots.size === 0) {
      const item = document.createElement('li');
      item.className = 'hint';
      item.textContent = 'none';
      list.append(item);
    }
  }
  $('snapshot-open').addEventListener('change', async e => {
    for (const file of e.target.files)
      if (validName(file.name))
        snapshots.set(file.name, new Uint8Array(await file.arrayBuffer()));
    e.target.value = '';
    showSnapshots();
  });

  // ---- Output -------------------------------------------------------------
  const TRACE = /^(RT|RTWho|ResetTotal)\(.*\) = |^(save as|restore from|write|read|start|job) /;
  const ERROR_AT = new RegExp(`^${SCRIPT_NAME.replace('.', '\\.')}:(\\d+):(\\d+): (.*)$`);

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

  // The standard output as blocks: runs of lines in a <pre> (trace lines
  // marked), each dump as a table.
  function renderOutput(lines) {
    const output = $('output');
    output.innerHTML = '';
    let pre = null;
    const text = line => {
      if (!pre) {
        pre = document.createElement('pre');
        pre.className = 'report';
        output.append(pre);
      }
      if (TRACE.test(line)) {
        const span = document.createElement('span');
        span.className = 'trace';
        span.textContent = line;
        pre.append(span, '\n');
      } else {
        pre.append(line + '\n');
      }
    };
    for (let i = 0; i < lines.length; ++i) {
      const line = lines[i];
      if (/^dump \S/.test(line) && /^ {2}\d+ records?, \d+ bytes$/.test(lines[i + 1] || '') &&
          /^ {2}# name/.test(lines[i + 2] || '')) {
        const rows = [];
        let j = i + 3;
        while (j < lines.length && /^ {2}\d+ /.test(lines[j])) rows.push(lines[j++]);
        pre = null;
        output.append(dumpTable(line, lines[i + 1], rows));
        i = j - 1;
        continue;
      }
      text(line);
    }
  }

  function renderErrors(lines) {
    const list = $('errors');
    list.innerHTML = '';
    const marks = [];
    for (const line of lines) {
      const item = document.createElement('li');
      const at = ERROR_AT.exec(line);
      if (at) {
        const [lineNo, column, message] = [Number(at[1]), Number(at[2]), at[3]];
        marks.push({line: lineNo, message});
        const button = document.createElement('button');
        button.type = 'button';
        button.className = 'error-at';
        button.dataset.line = lineNo;
        button.dataset.column = column;
        button.textContent = `Line ${lineNo}, column ${column}: ${message}`;
        button.addEventListener('click', () => editor.goTo(lineNo, column));
        item.append(button);
      } else {
        item.textContent = line;
      }
      list.append(item);
    }
    editor.mark(marks);
  }

  // ---- Running ------------------------------------------------------------
  const workerUrl = URL.createObjectURL(
      new Blob([window.KELVORAN_WORKER_SOURCE || ''], {type: 'text/javascript'}));
  let worker = null, running = null;

  function say(text) {
    $('status').textContent = text;
  }

  function finish(message) {
    clearInterval(running.timer);
    running = null;
    $('run').disabled = false;
    $('stop').disabled = true;
    document.body.classList.remove('running');
    say(message);
  }

  function run() {
    if (running) return;
    if (!worker) {
      worker = new Worker(workerUrl);
      worker.onmessage = event => receive(event.data);
      worker.onerror = event => {
        event.preventDefault();
        if (running) finish(`the run failed: ${event.message}`);
      };
    }
    const started = performance.now();
    running = {out: [], err: [], started, timer: 0, shown: 0};
    $('output').innerHTML = '';
    $('errors').innerHTML = '';
    editor.mark([]);
    $('run').disabled = true;
    $('stop').disabled = false;
    document.body.classList.add('running');
    const tick = () => {
      const seconds = ((performance.now() - started) / 1000).toFixed(1);
      say(`Running… ${seconds} s, ${running.out.length} lines`);
      // While it runs, the lines so far as plain text.
      if (running.out.length !== running.shown) {
        running.shown = running.out.length;
        const pre = document.createElement('pre');
        pre.className = 'report';
        pre.textContent = running.out.slice(-200).join('\n');
        $('output').replaceChildren(pre);
      }
    };
    running.timer = setInterval(tick, 250);
    tick();
    worker.postMessage({
      type: 'run',
      script: editor.value,
      data: Object.fromEntries(data),
      snapshots: Object.fromEntries(snapshots),
      quiet: $('quiet').checked,
    });
  }

  function receive(message) {
    if (!running) return;
    if (message.type === 'line') {
      running[message.stream].push(message.text);
    } else if (message.type === 'done') {
      const {out, err, started} = running;
      for (const [name, bytes] of Object.entries(message.files))
        snapshots.set(name, bytes);
      showSnapshots();
      renderOutput(out);
      if (message.dropped) {
        const cut = document.createElement('p');
        cut.className = 'output-cut';
        cut.textContent = `… and ${message.dropped} more lines, not shown`;
        $('output').append(cut);
      }
      renderErrors(err);
      const seconds = ((performance.now() - started) / 1000).toFixed(2);
      finish(`Finished in ${seconds} s, exit status ${message.status}` +
             (err.length ? `, ${err.length} error line${err.length > 1 ? 's' : ''}` : ''));
    } else if (message.type === 'failed') {
      renderOutput(running.out);
      renderErrors([...running.err, message.text]);
      finish('the run failed');
    }
  }

  function stop() {
    if (!running) return;
    worker.terminate();
    worker = null;
    renderOutput(running.out);
    renderErrors(running.err);
    finish(`Stopped after ${((performance.now() - running.started) / 1000).toFixed(1)} s`);
  }

  $('run').addEventListener('click', run);
  $('stop').addEventListener('click', stop);
  document.addEventListener('keydown', e => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey) && e.target !== editor.element) {
      e.preventDefault();
      run();
    }
  });

  // ---- Examples and share links -------------------------------------------
  const menu = $('examples');
  examples.forEach((example, i) => menu.add(new Option(example.title, String(i))));
  function load(example) {
    editor.value = example.script;
    setData(example.files || {});
    $('output').innerHTML = '';
    $('errors').innerHTML = '';
  }
  // Loaded by the button, not on choosing: a choice made with the arrow
  // keys would otherwise replace the script at every step.
  $('load-example').addEventListener('click', () => {
    const example = examples[Number(menu.value)];
    if (!example) return;
    load(example);
    say(`loaded: ${example.title}`);
  });

  $('share').addEventListener('click', async () => {
    const fragment = await KelvoranShare.encode(
        {script: editor.value, data: Object.fromEntries(data)});
    history.replaceState(null, '', fragment);
    const field = $('share-link');
    field.hidden = false;
    field.value = location.href;
    field.focus();
    field.select();
    try {
      await navigator.clipboard.writeText(location.href);
      say('the link is in the address bar and on the clipboard');
    } catch {
      say('the link is in the address bar and in the field beside it');
    }
  });

  async function restoreFromFragment() {
    try {
      const state = await KelvoranShare.decode(location.hash);
      if (!state) return false;
      editor.value = state.script;
      setData(state.data);
      say('restored the shared script and data');
      return true;
    } catch (failure) {
      say(`the shared link cannot be read: ${failure.message}`);
      return false;
    }
  }
  window.addEventListener('hashchange', restoreFromFragment);

  showSnapshots();
  restoreFromFragment().then(restored => {
    if (!restored && examples.length) load(examples[0]);
    document.body.dataset.ready = 'true';
  });
})();
