// The script editor: a textarea over a highlighted copy of its text, with
// line numbers beside it. Tab and Shift+Tab indent and outdent; after Esc
// the next Tab leaves the editor, as the keyboard needs a way out.
'use strict';

window.KelvoranEditor = (() => {
  const KEYWORDS = new Set([
    'print', 'start', 'job', 'end', 'save', 'as', 'restore', 'from', 'dump',
    'write', 'to', 'read', 'trace', 'on', 'off', 'for', 'each', 'row', 'in',
    'where',
  ]);
  const FUNCTIONS = new Set(['RT', 'RTWho', 'ResetTotal']);
  const INDENT = '  ';

  function escape(text) {
    return text.replace(/[&<>]/g, c => ({'&': '&amp;', '<': '&lt;', '>': '&gt;'})[c]);
  }

  // One line as HTML: comments, texts, {columns}, numbers, keywords and
  // function names each in a span of its class.
  function highlightLine(line) {
    const token = /(#.*$)|("(?:[^"\\]|\\.)*"?)|(\{[^}]*\}?)|(\b\d+(?:\.\d*)?(?:[eE][+-]?\d+)?\b)|([A-Za-z_][A-Za-z0-9_]*)/g;
    let html = '', last = 0, match;
    while ((match = token.exec(line)) !== null) {
      html += escape(line.slice(last, match.index));
      const [text, comment, string, column, number, word] = match;
      let kind = null;
      if (comment) kind = 'comment';
      else if (string) kind = 'string';
      else if (column) kind = 'column';
      else if (number) kind = 'number';
      else if (word && FUNCTIONS.has(word)) kind = 'function';
      else if (word && KEYWORDS.has(word)) kind = 'keyword';
      html += kind ? `<span class="tok-${kind}">${escape(text)}</span>` : escape(text);
      last = match.index + text.length;
    }
    return html + escape(line.slice(last));
  }

  function create(container, {label, onRun}) {
    container.innerHTML = '';
    const gutter = document.createElement('div');
    gutter.className = 'gutter';
    gutter.setAttribute('aria-hidden', 'true');
    const body = document.createElement('div');
    body.className = 'editor-body';
    const shown = document.createElement('pre');
    shown.className = 'highlight';
    shown.setAttribute('aria-hidden', 'true');
    const text = document.createElement('textarea');
    text.className = 'source';
    text.id = 'script';
    text.spellcheck = false;
    text.wrap = 'off';
    text.setAttribute('autocapitalize', 'off');
    text.setAttribute('autocomplete', 'off');
    text.setAttribute('aria-label', label);
    text.setAttribute('aria-describedby', 'script-hint');
    body.append(shown, text);
    container.append(gutter, body);

    let marks = new Map();  // line number -> message
    let leaving = false;

    function render() {
      const lines = text.value.split('\n');
      shown.innerHTML = lines.map((line, i) => {
        const html = highlightLine(line) || ' ';
        return marks.has(i + 1)
            ? `<span class="error-line" title="${escape(marks.get(i + 1))}">${html}</span>`
            : html;
      }).join('\n') + '\n';
      gutter.innerHTML = lines.map((_, i) =>
          `<div class="${marks.has(i + 1) ? 'mark' : ''}">${i + 1}</div>`).join('');
      syncScroll();
    }
    function syncScroll() {
      shown.scrollTop = text.scrollTop;
      shown.scrollLeft = text.scrollLeft;
      gutter.scrollTop = text.scrollTop;
    }

    // Indents (or outdents) every line that the selection touches.
    function indent(out) {
      const {selectionStart: start, selectionEnd: end, value} = text;
      const from = value.lastIndexOf('\n', start - 1) + 1;
      if (!out && start === end) {
        text.setRangeText(INDENT, start, end, 'end');
      } else {
        const to = end > from && value[end - 1] === '\n' ? end - 1 : end;
        const block = value.slice(from, to);
        const changed = block.split('\n').map(line =>
            out ? line.replace(/^ {1,2}|^\t/, '') : INDENT + line).join('\n');
        text.setRangeText(changed, from, to, 'select');
      }
      text.dispatchEvent(new Event('input'));
    }

    text.addEventListener('keydown', event => {
      if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
        event.preventDefault();
        onRun();
        return;
      }
      if (event.key === 'Escape') {
        leaving = true;
        return;
      }
      if (event.key === 'Tab' && !leaving && !event.altKey && !event.ctrlKey) {
        event.preventDefault();
        indent(event.shiftKey);
      }
      if (event.key !== 'Shift') leaving = false;
    });
    text.addEventListener('input', render);
    text.addEventListener('scroll', syncScroll);
    render();

    return {
      get value() { return text.value; },
      set value(v) {
        text.value = v;
        marks = new Map();
        render();
        text.scrollTop = 0;
      },
      // Marks lines with errors: [{line, message}].
      mark(errors) {
        marks = new Map(errors.map(e => [e.line, e.message]));
        render();
      },
      // Puts the caret at a line and column (both from 1) and shows it.
      goTo(line, column) {
        const lines = text.value.split('\n');
        let at = 0;
        for (let i = 0; i < Math.min(line - 1, lines.length); ++i)
          at += lines[i].length + 1;
        const lineLength = (lines[line - 1] || '').length;
        at += Math.min(Math.max(column - 1, 0), lineLength);
        text.focus();
        text.setSelectionRange(at, at);
        const lineHeight = parseFloat(getComputedStyle(text).lineHeight) || 18;
        text.scrollTop = Math.max(0, (line - 3) * lineHeight);
        syncScroll();
      },
      focus() { text.focus(); },
      element: text,
    };
  }

  return {create, highlightLine};
})();
