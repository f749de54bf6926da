// The script editor: a textarea over a highlighted copy of its text, with
// line numbers beside it. Only the lines in view are highlighted and
// numbered, and only those whose text or mark changed are built again, so
// that a keystroke costs the same in a script of ten lines or of twenty
// thousand. Every element is built through the DOM from the text, never
// from HTML. Tab and Shift+Tab indent and outdent as edits that Ctrl+Z
// takes back; after Esc the next Tab leaves the editor, as the keyboard
// needs a way out.
'use strict';

window.KelvoranEditor = (() => {
  // The words the script language reserves (its statements' words, null,
  // inf and nan) come from the host's own table (keywords.js).
  const KEYWORDS = new Set(self.KELVORAN_KEYWORDS || []);
  const FUNCTIONS = new Set(['RT', 'RTWho', 'ResetTotal']);
  const INDENT = '  ';
  // Lines built beyond each edge of the view, so that a short scroll shows
  // lines already made.
  const MARGIN = 8;

  // One line's tokens: comments, texts, {columns}, numbers, keywords and
  // function names, each [kind, text] (kind null for the rest).
  function tokens(line) {
    const token = /(#.*$)|("(?:[^"\\]|\\.)*"?)|(\{[^}]*\}?)|(\b\d+(?:\.\d*)?(?:[eE][+-]?\d+)?\b)|([A-Za-z_][A-Za-z0-9_]*)/g;
    const found = [];
    let last = 0, match;
    while ((match = token.exec(line)) !== null) {
      if (match.index > last) found.push([null, line.slice(last, match.index)]);
      const [text, comment, string, column, number, word] = match;
      let kind = null;
      if (comment) kind = 'comment';
      else if (string) kind = 'string';
      else if (column) kind = 'column';
      else if (number) kind = 'number';
      else if (FUNCTIONS.has(word)) kind = 'function';
      else if (KEYWORDS.has(word)) kind = 'keyword';
      found.push([kind, text]);
      last = match.index + text.length;
    }
    if (last < line.length) found.push([null, line.slice(last)]);
    return found;
  }

  // One line as an element: its tokens as text nodes and spans.
  function lineElement(line, message) {
    const row = document.createElement('div');
    row.className = message === undefined ? 'line' : 'line error-line';
    for (const [kind, text] of tokens(line)) {
      if (kind === null) {
        row.append(text);
      } else {
        const span = document.createElement('span');
        span.className = `tok-${kind}`;
        span.textContent = text;
        row.append(span);
      }
    }
    if (!line) row.append(' ');
    return row;
  }

  // The place in `text` of a line and a column as the host counts them:
  // both from 1, the column in bytes of the line's UTF-8 form (the host
  // gives columns at the start of a character). One past the line's end
  // goes to its end.
  function placeOf(text, line, byteColumn) {
    let start = 0;
    for (let i = 1; i < line; ++i) {
      const next = text.indexOf('\n', start);
      if (next < 0) break;
      start = next + 1;
    }
    let end = text.indexOf('\n', start);
    if (end < 0) end = text.length;
    let at = start, bytes = 0;
    while (at < end && bytes < byteColumn - 1) {
      const unit = text.charCodeAt(at);
      const pair = unit >= 0xd800 && unit < 0xdc00 && at + 1 < end;
      bytes += unit < 0x80 ? 1 : unit < 0x800 ? 2 : pair ? 4 : 3;
      at += pair ? 2 : 1;
    }
    return at;
  }

  function create(container, {label, onRun, onChange}) {
    container.replaceChildren();
    const gutter = document.createElement('div');
    gutter.className = 'gutter';
    gutter.setAttribute('aria-hidden', 'true');
    const numbers = document.createElement('div');
    numbers.className = 'rows';
    gutter.append(numbers);
    const body = document.createElement('div');
    body.className = 'editor-body';
    const shown = document.createElement('div');
    shown.className = 'highlight';
    shown.setAttribute('aria-hidden', 'true');
    const rows = document.createElement('div');
    rows.className = 'rows';
    shown.append(rows);
    const text = document.createElement('textarea');
    text.className = 'source';
    text.id = 'script';
    text.spellcheck = false;
    text.wrap = 'off';
    text.setAttribute('autocapitalize', 'off');
    text.setAttribute('autocomplete', 'off');
    text.setAttribute('aria-label', label);
    text.setAttribute('aria-describedby', 'script-hint');
    text.placeholder = 'Write a report script here, or load an example.';
    body.append(shown, text);
    container.append(gutter, body);

    let lines = [''];
    let marks = new Map();  // line number (from 1) -> message
    // The rows built, by line index: the line's text and message they were
    // built from, its highlighted row and its number. Only rows in view
    // are kept.
    let built = new Map();
    let first = 0;  // the index of the first row shown
    let leaving = false;
    // The textarea's line height, height and scroll offsets, as last seen:
    // read when it scrolls or changes size, never while an edit renders,
    // where reading them would make the browser lay out the whole text
    // at once, before the frame.
    let lineHeight = 0, height = 0, scrollTop = 0, scrollLeft = 0;
    let digits = 0;

    function measure() {
      lineHeight = parseFloat(getComputedStyle(text).lineHeight) || 20;
      height = text.clientHeight;
      readScroll();
    }
    function readScroll() {
      scrollTop = text.scrollTop;
      scrollLeft = text.scrollLeft;
    }

    // The lines in view, and MARGIN more each side: [first, end).
    function visibleRange() {
      const top = Math.floor(scrollTop / lineHeight) - MARGIN;
      const count = Math.ceil(height / lineHeight) + 2 * MARGIN;
      const start = Math.max(0, Math.min(top, lines.length - 1));
      return [start, Math.min(lines.length, start + count)];
    }

    // The row of line i, built again when its text or mark has changed.
    function rowOf(i) {
      const line = lines[i], message = marks.get(i + 1);
      const old = built.get(i);
      if (old && old.line === line && old.message === message) return old;
      const number = document.createElement('div');
      number.textContent = String(i + 1);
      if (message !== undefined) {
        number.className = 'mark';
        number.setAttribute('title', message);
      }
      const row = {line, message, element: lineElement(line, message), number};
      built.set(i, row);
      return row;
    }

    // Makes parent's children the wanted ones: where the same number are
    // shown, by replacing only those that differ (one, for a keystroke),
    // so that the browser styles and lays out no more than changed.
    function showChildren(parent, wanted) {
      const have = parent.children;
      if (have.length !== wanted.length) {
        parent.replaceChildren(...wanted);
        return;
      }
      for (let i = 0; i < wanted.length; ++i)
        if (have[i] !== wanted[i]) have[i].replaceWith(wanted[i]);
    }

    // Shows the rows in view, built where their line or mark changed, and
    // forgets the rest.
    function render() {
      if (!lineHeight) measure();
      const [start, end] = visibleRange();
      const shownRows = [], shownNumbers = [];
      for (let i = start; i < end; ++i) {
        const row = rowOf(i);
        shownRows.push(row.element);
        shownNumbers.push(row.number);
      }
      for (const i of built.keys())
        if (i < start || i >= end) built.delete(i);
      showChildren(rows, shownRows);
      showChildren(numbers, shownNumbers);
      first = start;
      if (String(lines.length).length !== digits) {
        digits = String(lines.length).length;
        gutter.style.minWidth = `${digits + 2}ch`;
      }
      place();
    }

    // Moves the rows shown to where the textarea has scrolled.
    function place() {
      const y = first * lineHeight - scrollTop;
      rows.style.transform = `translate(${-scrollLeft}px, ${y}px)`;
      numbers.style.transform = `translateY(${y}px)`;
    }

    function edited() {
      lines = text.value.split('\n');
      render();
      if (onChange) onChange();
    }

    // Replaces the selection as typing does, so that the edit can be
    // undone; where the browser cannot, as an edit that cannot.
    function insert(replacement, from, to) {
      text.setSelectionRange(from, to);
      if (!document.execCommand('insertText', false, replacement)) {
        text.setRangeText(replacement, from, to, 'end');
        text.dispatchEvent(new Event('input'));
      }
    }

    // Indents (or outdents) every line that the selection touches.
    function indent(out) {
      const {selectionStart: start, selectionEnd: end, value} = text;
      const from = value.lastIndexOf('\n', start - 1) + 1;
      if (!out && start === end) {
        insert(INDENT, start, end);
        return;
      }
      const to = end > from && value[end - 1] === '\n' ? end - 1 : end;
      const block = value.slice(from, to);
      const changed = block.split('\n').map(line =>
          out ? line.replace(/^ {1,2}|^\t/, '') : INDENT + line).join('\n');
      if (changed === block) return;
      insert(changed, from, to);
      text.setSelectionRange(from, from + changed.length);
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
    text.addEventListener('input', edited);
    text.addEventListener('scroll', () => {
      readScroll();
      render();
    });
    new ResizeObserver(() => {
      measure();
      render();
    }).observe(text);

    return {
      get value() { return text.value; },
      // A new text, as a load does: not an edit that Ctrl+Z takes back.
      set value(v) {
        text.value = v;
        lines = v.split('\n');
        marks = new Map();
        built = new Map();
        text.scrollTop = 0;
        readScroll();
        render();
      },
      // Marks lines with errors: [{line, message}].
      mark(errors) {
        marks = new Map(errors.map(e => [e.line, e.message]));
        render();
      },
      // Puts the caret at the host's line and byte column and shows it.
      goTo(line, byteColumn) {
        const at = placeOf(text.value, line, byteColumn);
        text.focus();
        text.setSelectionRange(at, at);
        text.scrollTop = Math.max(0, (line - 3) * lineHeight);
        readScroll();
        render();
      },
      // The column in characters (from 1) of the host's byte column.
      characterColumn(line, byteColumn) {
        const at = placeOf(text.value, line, byteColumn);
        return at - text.value.lastIndexOf('\n', at - 1);
      },
      focus() { text.focus(); },
      element: text,
    };
  }

  return {create, tokens, placeOf};
})();
