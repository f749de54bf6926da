// The script editor: an editable element whose lines are grouped in blocks
// of about fifty, each laid out by the browser on its own and skipped while
// out of view, with line numbers beside it. The text is kept here, as an
// array of lines, and every edit (typing, deleting, line breaks, pastes,
// drops, cuts, indents) is made here on it and then on the one or few lines
// it touched, instead of by the browser's editing, so that a keystroke
// costs the same in a script of ten lines or of twenty thousand and the
// text read back is exactly the one shown. Only the lines in view are
// highlighted and numbered. Every element is built through the DOM from
// the text, never from HTML. Tab and Shift+Tab indent and outdent; after
// Esc the next Tab leaves the editor, as the keyboard needs a way out.
// Ctrl+Z undoes and Ctrl+Shift+Z or Ctrl+Y redoes, with an undo of its own.
'use strict';

window.KelvoranEditor = (() => {
  // The words the script language reserves (its statements' words, null,
  // inf and nan) come from the host's own table (keywords.js).
  const KEYWORDS = new Set(self.KELVORAN_KEYWORDS || []);
  const FUNCTIONS = new Set(['RT', 'RTWho', 'ResetTotal']);
  const INDENT = '  ';
  // Lines highlighted beyond each edge of the view, so that a short scroll
  // shows lines already made.
  const MARGIN = 8;
  // Lines in a block as the text is loaded, and the most an edit lets one
  // hold before it is cut again into blocks of BLOCK.
  const BLOCK = 50;
  const BLOCK_MOST = 2 * BLOCK;
  // Undo steps kept; typing within this many milliseconds of the last
  // keystroke, at the place where it ended, is one step.
  const UNDO_STEPS = 500;
  const GROUP_MS = 1000;
  // The input events that bring text (the others, such as formatting,
  // have no place in a plain text and are refused).
  const INSERTS = new Set(['insertText', 'insertReplacementText', 'insertLineBreak',
                           'insertParagraph', 'insertFromPaste', 'insertFromPasteAsQuotation',
                           'insertFromDrop', 'insertFromYank', 'insertTranspose']);
  // The most lines an edit passes as a call's arguments (to splice);
  // more, as a paste of a long text brings, would pass the engine's limit.
  const SPREAD_MOST = 10000;
  // A block's width grows by at least this many columns at a time.
  const COLUMN_STEP = 40;
  // The characters of a line that are highlighted; the rest of a longer
  // line is shown as plain text. A line's highlighting is built again at
  // every keystroke in it, its cost growing with its tokens (a token
  // every four characters or so): 2,000 characters, some 300 spans, take
  // about a millisecond to build, a small part of a frame even with the
  // browser's styling and layout of them, and no script line written by
  // hand is longer (a longer one is generated data, such as one of a
  // megabyte, which whole took seconds).
  const HIGHLIGHT_MOST = 2000;
  // The characters of a piece of a long line's plain text: each piece is
  // an element laid out on its own and skipped while out of view, since
  // the browser lays out a line of a megabyte in some 200 ms, and a piece
  // of this size, with the two or so in view, within a frame. Smaller
  // pieces, more elements to make at each keystroke, cost more.
  const PIECE = 4000;
  // The vertical keys the editor moves the caret for, and the lines each
  // moves: one, or PAGE for a page (the lines in view).
  const PAGE = Infinity;
  const VERTICAL = {ArrowUp: -1, ArrowDown: 1, PageUp: -PAGE, PageDown: PAGE};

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

  // The columns of a text, counting a tab as two and a character
  // outside ASCII as two (a wide glyph), which is at least the width it
  // takes. The count of the parts of a text adds up to that of the
  // whole, so an edit within a line counts only what it took and put.
  function columnsOf(line) {
    let count = line.length;
    for (let i = 0; i < line.length; ++i) if (line.charCodeAt(i) > 0x7e || line[i] === '\t') ++count;
    return count;
  }
  // Where a line's highlighting ends: after HIGHLIGHT_MOST characters,
  // or one sooner where that would part a surrogate pair.
  function highlightEnd(line) {
    if (line.length <= HIGHLIGHT_MOST) return line.length;
    const unit = line.charCodeAt(HIGHLIGHT_MOST - 1);
    return unit >= 0xd800 && unit < 0xdc00 ? HIGHLIGHT_MOST - 1 : HIGHLIGHT_MOST;
  }

  // Where a text's piece from `at` ends: PIECE characters on, or one
  // sooner where that would part a surrogate pair.
  function pieceEnd(text, at) {
    const end = at + PIECE;
    if (end >= text.length) return text.length;
    const unit = text.charCodeAt(end - 1);
    return unit >= 0xd800 && unit < 0xdc00 ? end - 1 : end;
  }
  // Appends plain text: as it is, or, longer than a piece, in pieces,
  // each as wide while skipped as its columns.
  function appendPlain(parts, text) {
    if (text.length <= PIECE) {
      parts.append(text);
      return;
    }
    for (let at = 0, end; at < text.length; at = end) {
      end = pieceEnd(text, at);
      const part = text.slice(at, end);
      const piece = document.createElement('span');
      piece.className = 'piece';
      piece.textContent = part;
      piece.style.containIntrinsicInlineSize = `${columnsOf(part)}ch`;
      parts.append(piece);
    }
  }

  // The first node of the plain rest of each long line element (after
  // its first HIGHLIGHT_MOST characters), made once: an element shows one
  // text for its life, and highlighting it, or taking that away, changes
  // only the nodes before this one.
  const rests = new WeakMap();

  // A line element's content: its text as one node, or its tokens as
  // text nodes and spans, of its first HIGHLIGHT_MOST characters, the
  // rest plain after them, a long rest in pieces; an empty line holds a
  // <br>, which gives the caret a place in it and no text.
  function fillLine(row, line, highlighted) {
    if (!line) {
      row.replaceChildren(document.createElement('br'));
      return;
    }
    const cut = highlightEnd(line);
    const head = line.slice(0, cut);
    let shown = head;
    if (highlighted) {
      // Appended one by one: a line's tokens may be more than a call
      // takes as arguments.
      shown = document.createDocumentFragment();
      for (const [kind, text] of tokens(head)) {
        if (kind === null) {
          shown.append(text);
          continue;
        }
        const span = document.createElement('span');
        span.className = `tok-${kind}`;
        span.textContent = text;
        shown.append(span);
      }
    }
    if (cut === line.length) {
      row.replaceChildren(shown);
      return;
    }
    const rest = rests.get(row);
    if (rest) {
      while (row.firstChild !== rest) row.firstChild.remove();
      rest.before(shown);
      return;
    }
    const parts = document.createDocumentFragment();
    appendPlain(parts, line.slice(cut));
    rests.set(row, parts.firstChild);
    row.replaceChildren(shown, parts);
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
    return start + characterAt(text.slice(start, end), byteColumn);
  }

  // The index in a line of the character at a byte column (from 1).
  function characterAt(line, byteColumn) {
    let at = 0, bytes = 0;
    while (at < line.length && bytes < byteColumn - 1) {
      const unit = line.charCodeAt(at);
      const pair = unit >= 0xd800 && unit < 0xdc00 && at + 1 < line.length;
      bytes += unit < 0x80 ? 1 : unit < 0x800 ? 2 : pair ? 4 : 3;
      at += pair ? 2 : 1;
    }
    return at;
  }

  // Line ends as the editor keeps them: "\n" for "\r\n" and a lone "\r".
  const plainLines = text => text.replace(/\r\n?/g, '\n');

  // Places in the text are {line, column}, both from 0, the column in
  // UTF-16 units as the string holds them.
  const before = (a, b) => a.line < b.line || (a.line === b.line && a.column < b.column);
  const same = (a, b) => a.line === b.line && a.column === b.column;
  // The place after `text` inserted at `from`.
  function endOf(from, text) {
    const last = text.lastIndexOf('\n');
    if (last < 0) return {line: from.line, column: from.column + text.length};
    let breaks = 0;
    for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) ++breaks;
    return {line: from.line + breaks, column: text.length - last - 1};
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
    const text = document.createElement('div');
    text.className = 'source';
    text.id = 'script';
    text.contentEditable = 'plaintext-only';
    text.tabIndex = 0;
    text.spellcheck = false;
    text.translate = false;
    text.setAttribute('role', 'textbox');
    text.setAttribute('aria-multiline', 'true');
    text.setAttribute('autocapitalize', 'off');
    text.setAttribute('autocorrect', 'off');
    text.setAttribute('aria-label', label);
    text.setAttribute('aria-describedby', 'script-hint');
    text.setAttribute('aria-placeholder', 'Write a report script here, or load an example.');
    body.append(text);
    container.append(gutter, body);

    // The text, and the element of each line: lineElements[i] shows
    // lines[i], and lies in a block (a child of `text`) with the lines
    // before and after it, in order. Every block holds at least one line
    // and, after an edit, at most BLOCK_MOST.
    let lines = [''];
    let lineElements = [];
    let marks = new Map();  // line number (from 1) -> message
    // The lines now (from 1) of the lines marked, by their number in the
    // text that was run: edits since then move them, and goTo, given the
    // run's line, goes to where that line is now.
    let markedLines = new Map();
    // The line elements highlighted, each with its text and the message it
    // was built with; only those in view (and MARGIN more) are kept
    // highlighted. An element shows one text for its life: an edit gives
    // the lines it changes new elements.
    let lit = new Map();
    // Each line element's width in columns (columnsOf its line), counted
    // as it is made, so that fitting a block reads no line's text.
    const rowColumns = new WeakMap();
    // The line numbers shown, by line index, with the message each was
    // built with; only those in view are kept.
    let numbered = new Map();
    let first = 0;  // the index of the first line numbered
    let leaving = false;
    // The line height, the height of the view and its scroll offset, as
    // last seen: read when it scrolls or changes size, never while an edit
    // renders, which reads no layout but the caret's place across (in
    // revealAcross), and that lays out only the blocks in view.
    let lineHeight = 0, height = 0, scrollTop = 0;
    let digits = 0;
    // Undo and redo: steps of edits, each edit {from, removed, inserted}
    // (what replaced `removed` at `from`), a step's edits in the order
    // made. `typing` is the step that the next keystroke may join.
    let undone = [], redone = [];
    let typing = null;
    // The column that ArrowUp and ArrowDown keep, and where the last of
    // them left the focus: {column, at}, or null after any other move.
    let goal = null;
    // The selection of a drag that began in the editor, which a drop in
    // it moves.
    let dragged = null;
    let composing = false;

    function measure() {
      lineHeight = parseFloat(getComputedStyle(text).lineHeight) || 20;
      height = text.clientHeight;
      scrollTop = text.scrollTop;
    }

    // ---- The blocks and lines ----------------------------------------------
    // A new line element, and its width in columns: `columns` where the
    // caller knows it, or else counted.
    function lineElement(line, columns = columnsOf(line)) {
      const row = document.createElement('div');
      row.className = 'line';
      fillLine(row, line, false);
      rowColumns.set(row, columns);
      return row;
    }
    function newBlock() {
      const block = document.createElement('div');
      block.className = 'block';
      return block;
    }
    // A block out of view is laid out as its lines' height, which every
    // line has alike.
    function sizeBlock(block) {
      block.style.containIntrinsicBlockSize = `${block.childElementCount * (lineHeight || 20)}px`;
    }
    // Cuts a block that an edit has made too long into blocks of BLOCK
    // lines; removes one that it has emptied.
    function balance(block) {
      const count = block.childElementCount;
      if (count === 0) {
        block.remove();
        return;
      }
      if (count > BLOCK_MOST) {
        const rows = [...block.children];
        let after = block;
        for (let at = BLOCK; at < rows.length; at += BLOCK) {
          const next = newBlock();
          next.append(...rows.slice(at, at + BLOCK));
          after.after(next);
          sizeBlock(next);
          after = next;
        }
      }
      sizeBlock(block);
    }
    // Makes a block in view at least as wide as its widest line, so that
    // its containment, which clips what overflows it, never clips a line,
    // and the text scrolls across as far as the widest line of the blocks
    // seen. A block grows by half again at a time, and is not narrowed:
    // a new width lays out the block and the whole scrolled area again,
    // which typing at the end of the widest line would otherwise do at
    // every keystroke.
    const blockColumns = new WeakMap();
    function fitBlock(block) {
      let most = 0;
      for (const row of block.children) most = Math.max(most, rowColumns.get(row) || 0);
      const has = blockColumns.get(block) || 0;
      if (most <= has) return false;
      const columns = Math.max(Math.ceil(most * 1.5), most + COLUMN_STEP);
      blockColumns.set(block, columns);
      block.style.minWidth = `${columns}ch`;
      return true;
    }
    function build(value) {
      lines = value.split('\n');
      lineElements = lines.map(line => lineElement(line));
      const blocks = document.createDocumentFragment();
      for (let at = 0; at < lineElements.length; at += BLOCK) {
        const block = newBlock();
        block.append(...lineElements.slice(at, at + BLOCK));
        sizeBlock(block);
        blocks.append(block);
      }
      text.replaceChildren(blocks);
      lit = new Map();
      numbered = new Map();
    }

    // ---- Places in the text and in the page --------------------------------
    // The place in the text of a place in the page (a node and an offset
    // in it, as a selection has them).
    function placeAt(node, offset, clamp = true) {
      const element = node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement;
      const row = element && element.closest('.line');
      if (row && text.contains(row)) {
        const line = lineElements.indexOf(row);
        const column = columnIn(row, node, offset);
        return {line, column: clamp ? Math.min(column, lines[line].length) : column};
      }
      // Between lines or blocks: at the start of the line after, or at the
      // end of the text.
      const next = node === text || (element && element.classList.contains('block'))
          ? node.childNodes[offset] : null;
      const start = next && (next.classList.contains('line') ? next : next.querySelector('.line'));
      if (start) return {line: lineElements.indexOf(start), column: 0};
      const last = lines.length - 1;
      return {line: last, column: lines[last].length};
    }
    // The column in a line element of a node and offset in it, counted
    // by its text nodes (a handful: the tokens highlighted and the rest)
    // rather than by the characters before it, which in a long line may
    // be a megabyte.
    function columnIn(row, node, offset) {
      if (node.nodeType === Node.TEXT_NODE) return textBefore(row, node) + offset;
      const next = node.childNodes[offset];
      if (next) return textBefore(row, next);
      return textBefore(row, node) + node.textContent.length;
    }
    // The length of a line element's text before a node in it.
    function textBefore(row, node) {
      let count = 0;
      const walk = document.createTreeWalker(row, NodeFilter.SHOW_TEXT);
      for (let at = walk.nextNode(); at; at = walk.nextNode()) {
        if (at === node || node.compareDocumentPosition(at) & Node.DOCUMENT_POSITION_FOLLOWING) break;
        count += at.length;
      }
      return count;
    }
    // The node and offset in the page of a place in the text.
    function pointOf({line, column}) {
      const row = lineElements[line];
      const walk = document.createTreeWalker(row, NodeFilter.SHOW_TEXT);
      let count = 0;
      for (let node = walk.nextNode(); node; node = walk.nextNode()) {
        if (column <= count + node.length) return [node, column - count];
        count += node.length;
      }
      return [row, 0];
    }
    // The selection in the text: {anchor, focus, start, end}, or null
    // when it is not in the editor.
    function selection() {
      const chosen = getSelection();
      if (!chosen.rangeCount || !text.contains(chosen.anchorNode) ||
          !text.contains(chosen.focusNode))
        return null;
      const anchor = placeAt(chosen.anchorNode, chosen.anchorOffset);
      const focus = placeAt(chosen.focusNode, chosen.focusOffset);
      const backwards = before(focus, anchor);
      return {anchor, focus, start: backwards ? focus : anchor, end: backwards ? anchor : focus};
    }
    function select(anchor, focus = anchor) {
      const [anchorNode, anchorOffset] = pointOf(anchor);
      const [focusNode, focusOffset] = pointOf(focus);
      getSelection().setBaseAndExtent(anchorNode, anchorOffset, focusNode, focusOffset);
    }
    // Offsets in the value, as a textarea counts them, and back.
    function offsetOf({line, column}) {
      let offset = column;
      for (let i = 0; i < line; ++i) offset += lines[i].length + 1;
      return offset;
    }
    function placeOfOffset(offset) {
      let line = 0;
      offset = Math.max(0, offset);
      while (line < lines.length - 1 && offset > lines[line].length) offset -= lines[line++].length + 1;
      return {line, column: Math.min(offset, lines[line].length)};
    }
    function textBetween(from, to) {
      if (from.line === to.line) return lines[from.line].slice(from.column, to.column);
      return [lines[from.line].slice(from.column), ...lines.slice(from.line + 1, to.line),
              lines[to.line].slice(0, to.column)].join('\n');
    }

    // ---- Edits -------------------------------------------------------------
    // Replaces the text from `from` to `to` with `inserted`, in the lines
    // and in their elements, and returns the text it replaced. The lines
    // touched get new elements, in the block of the first; the blocks
    // they left are balanced again.
    function replace(from, to, inserted) {
      const removed = textBetween(from, to);
      const changed = (lines[from.line].slice(0, from.column) + inserted +
                       lines[to.line].slice(to.column)).split('\n');
      const old = lineElements.slice(from.line, to.line + 1);
      // An edit within one line counts the columns of what it took and
      // put, not of the whole line, which may be a megabyte long.
      const rows = changed.length === 1 && from.line === to.line
          ? [lineElement(changed[0], rowColumns.get(old[0]) - columnsOf(removed) + columnsOf(inserted))]
          : changed.map(line => lineElement(line));
      const count = to.line - from.line + 1;
      if (changed.length + count < SPREAD_MOST) {
        lines.splice(from.line, count, ...changed);
        lineElements.splice(from.line, count, ...rows);
      } else {
        lines = lines.slice(0, from.line).concat(changed, lines.slice(to.line + 1));
        lineElements = lineElements.slice(0, from.line).concat(rows, lineElements.slice(to.line + 1));
      }
      const blocks = new Set(old.map(row => row.parentElement));
      const fresh = document.createDocumentFragment();
      for (const row of rows) fresh.append(row);
      old[0].before(fresh);
      for (const row of old) {
        row.remove();
        lit.delete(row);
      }
      for (const block of blocks) balance(block);
      if (markedLines.size) moveMarks(from.line + 1, to.line + 1, changed.length - count);
      return removed;
    }
    // Moves the marks after an edit that replaced lines first to last
    // (from 1) with `added` more lines: those below it move with their
    // lines, those on a line it removed go to its first line.
    function moveMarks(first, last, added) {
      const moved = line => line > last ? line + added : line > first ? first : line;
      const messages = new Map();
      for (const [line, message] of marks) if (!messages.has(moved(line))) messages.set(moved(line), message);
      marks = messages;
      for (const [ran, line] of markedLines) markedLines.set(ran, moved(line));
    }
    // Makes an edit that Ctrl+Z can take back: replaces the selection (or
    // `range`) with `inserted` and leaves the caret after it. `kind` is
    // "type" or "delete" for keystrokes that join the step before them,
    // anything else for a step of its own.
    function edit(inserted, kind, range = selection()) {
      if (!range) return;
      const {start, end} = range;
      if (same(start, end) && !inserted) return;
      const removed = replace(start, end, inserted);
      record({from: start, removed, inserted}, kind);
      const caret = endOf(start, inserted);
      finish(caret, caret);
    }
    // A step of its own, which Ctrl+Z takes back whole; what was undone
    // can no longer be made again.
    function addStep(kind, edits) {
      redone = [];
      const step = {kind, edits, time: Date.now()};
      undone.push(step);
      if (undone.length > UNDO_STEPS) undone.shift();
      return step;
    }
    // Records an edit: joined to the keystrokes before it where it goes on
    // with them, or else as a step of its own. (Nothing is undone in
    // between: an undo ends the step that typing may join.)
    function record(change, kind) {
      const now = Date.now();
      const last = typing && typing.edits[typing.edits.length - 1];
      const joins = last && typing.kind === kind && now - typing.time < GROUP_MS &&
                    !change.inserted.includes('\n');
      if (joins && kind === 'type' && !change.removed && !last.removed.includes('\n') &&
          same(change.from, endOf(last.from, last.inserted))) {
        last.inserted += change.inserted;
      } else if (joins && kind === 'delete' && !change.inserted && !last.inserted &&
                 same(endOf(change.from, change.removed), last.from)) {
        last.from = change.from;  // Backspace
        last.removed = change.removed + last.removed;
      } else if (joins && kind === 'delete' && !change.inserted && !last.inserted &&
                 same(change.from, last.from)) {
        last.removed += change.removed;  // Delete
      } else {
        typing = addStep(kind, [change]);
      }
      typing.time = now;
      if (kind !== 'type' && kind !== 'delete') typing = null;
    }
    // Takes back the last step (or makes again the last taken back),
    // selecting the text it brought back.
    function undo(back) {
      const step = (back ? undone : redone).pop();
      if (!step) return;
      (back ? redone : undone).push(step);
      typing = null;
      const edits = back ? [...step.edits].reverse() : step.edits;
      let anchor = null, focus = null;
      for (const {from, removed, inserted} of edits) {
        const [gone, put] = back ? [inserted, removed] : [removed, inserted];
        replace(from, endOf(from, gone), put);
        anchor = back ? from : endOf(from, put);
        focus = endOf(from, put);
      }
      finish(anchor, focus);
    }
    // After an edit: the caret, the lines in view, and the page told.
    function finish(anchor, focus) {
      goal = null;
      render();
      select(anchor, focus);
      reveal(focus);
      if (onChange) onChange();
    }
    // Scrolls the view to a place that an edit has moved the caret to:
    // by the line height up and down; across, by where the caret is drawn,
    // which lays out only the lines in view.
    function reveal(place) {
      const top = place.line * lineHeight;
      if (top < scrollTop) text.scrollTop = top;
      else if (top + 2 * lineHeight > scrollTop + height) text.scrollTop = top + 2 * lineHeight - height;
      revealAcross();
    }
    function revealAcross() {
      const chosen = getSelection();
      if (!chosen.rangeCount) return;
      const caret = chosen.getRangeAt(0).getClientRects()[0];
      if (!caret) {
        // A caret in an empty line has no box; it is at the line's start.
        text.scrollLeft = 0;
        return;
      }
      const view = text.getBoundingClientRect();
      const right = view.left + text.clientWidth - 2 * lineHeight;
      if (caret.left > right) text.scrollLeft += caret.left - right;
      else if (caret.left < view.left + lineHeight) {
        text.scrollLeft = Math.max(0, text.scrollLeft - (view.left + lineHeight - caret.left));
      }
    }

    // Indents (or outdents) every line that the selection touches.
    function indent(out) {
      const range = selection();
      if (!range) return;
      const {start, end} = range;
      if (!out && same(start, end)) {
        edit(INDENT, 'indent');
        return;
      }
      const last = end.column === 0 && end.line > start.line ? end.line - 1 : end.line;
      const from = {line: start.line, column: 0};
      const to = {line: last, column: lines[last].length};
      const block = textBetween(from, to);
      const changed = block.split('\n').map(line =>
          out ? line.replace(/^ {1,2}|^\t/, '') : INDENT + line).join('\n');
      if (changed === block) return;
      edit(changed, 'indent', {start: from, end: to});
      select(from, endOf(from, changed));
    }

    // The text that an input event brings: typed, pasted, dropped.
    function inputText(event) {
      if (event.inputType === 'insertParagraph' || event.inputType === 'insertLineBreak') return '\n';
      if (event.data !== null) return plainLines(event.data);
      if (event.dataTransfer) return plainLines(event.dataTransfer.getData('text/plain'));
      return '';
    }
    // The places that an input event acts on: the browser's target range
    // where it gives one, or else the selection; a deletion from a caret
    // takes what its key takes.
    function targetOf(event) {
      const [target] = event.getTargetRanges();
      let range = selection();
      if (target && !target.collapsed) {
        const start = placeAt(target.startContainer, target.startOffset);
        const end = placeAt(target.endContainer, target.endOffset);
        range = before(end, start) ? {start: end, end: start} : {start, end};
      }
      if (range && same(range.start, range.end) && event.inputType.startsWith('delete'))
        return deletion(event.inputType, range.start);
      return range;
    }

    // What a delete key takes from a caret: a character, a word or the
    // rest of the line, before or after it; at a line's start (or end) the
    // line break before (or after) it, which joins the two lines.
    function deletion(type, at) {
      const line = lines[at.line];
      const back = type.endsWith('Backward');
      if (back ? at.column === 0 : at.column === line.length) {
        if (back && at.line > 0) return {start: {line: at.line - 1, column: lines[at.line - 1].length}, end: at};
        if (!back && at.line < lines.length - 1) return {start: at, end: {line: at.line + 1, column: 0}};
        return {start: at, end: at};
      }
      let column;
      if (/Word/.test(type)) column = wordEdge(line, at.column, back);
      else if (/Line/.test(type)) column = back ? 0 : line.length;
      else column = characterEdge(line, at.column, back);
      const other = {line: at.line, column};
      return back ? {start: other, end: at} : {start: at, end: other};
    }
    // The column one character (a surrogate pair whole) before or after.
    function characterEdge(line, column, back) {
      const unit = back ? line.charCodeAt(column - 1) : line.charCodeAt(column);
      const pair = back ? unit >= 0xdc00 && unit < 0xe000 && column > 1
                        : unit >= 0xd800 && unit < 0xdc00 && column + 1 < line.length;
      return column + (back ? -1 : 1) * (pair ? 2 : 1);
    }
    // The column past the spaces and then the word (or the run of other
    // signs) before or after.
    function wordEdge(line, column, back) {
      const step = back ? -1 : 1;
      const next = c => back ? line[c - 1] : line[c];
      const inside = c => back ? c > 0 : c < line.length;
      while (inside(column) && /\s/.test(next(column))) column += step;
      const word = inside(column) && /\w/.test(next(column));
      while (inside(column) && !/\s/.test(next(column)) && /\w/.test(next(column)) === word) column += step;
      return column;
    }

    // Text that the browser's own editing put in the page (composing
    // characters, whose events cannot be cancelled): the lines of the
    // caret's block taken back from the page as one edit.
    function takeBack() {
      const chosen = getSelection();
      const row = chosen.rangeCount && chosen.focusNode &&
          (chosen.focusNode.nodeType === Node.ELEMENT_NODE ? chosen.focusNode
                                                           : chosen.focusNode.parentElement);
      const block = row && row.closest('.block');
      if (!block || !text.contains(block)) return false;
      const shown = [];
      let ends = true;
      for (const node of block.childNodes) {
        const part = node.nodeType === Node.ELEMENT_NODE && node.tagName === 'BR' ? '' : node.textContent;
        if (node.nodeType === Node.ELEMENT_NODE && node.classList.contains('line')) {
          shown.push(part);
          ends = true;
        } else if (ends) {
          shown.push(part);
          ends = false;
        } else {
          shown[shown.length - 1] += part;
        }
      }
      const held = [...block.querySelectorAll(':scope > .line')].map(r => lineElements.indexOf(r))
          .filter(i => i >= 0);
      if (!held.length) return false;
      const caret = row.closest('.line') ? placeAt(chosen.focusNode, chosen.focusOffset, false) : null;
      const from = {line: held[0], column: 0};
      const to = {line: held[held.length - 1], column: lines[held[held.length - 1]].length};
      const now = plainLines(shown.join('\n'));
      if (now === textBetween(from, to)) return false;
      // Whatever else the browser put in the block goes; its text is in
      // the lines that replace the old.
      for (const node of [...block.childNodes])
        if (!(node.nodeType === Node.ELEMENT_NODE && node.classList.contains('line'))) node.remove();
      const removed = replace(from, to, now);
      record({from, removed, inserted: now}, 'compose');
      const place = caret && caret.line >= 0 && caret.line < lines.length
          ? {line: caret.line, column: Math.min(caret.column, lines[caret.line].length)}
          : endOf(from, now);
      finish(place, place);
      return true;
    }

    text.addEventListener('beforeinput', event => {
      const type = event.inputType;
      if (type === 'insertCompositionText' || !event.cancelable) return;
      event.preventDefault();
      if (type === 'historyUndo' || type === 'historyRedo') {
        undo(type === 'historyUndo');
      } else if (type.startsWith('delete')) {
        edit('', type === 'deleteByCut' || type === 'deleteByDrag' ? 'cut' : 'delete',
             targetOf(event));
      } else if (INSERTS.has(type)) {
        const typed = type === 'insertText' && event.data && !/[\r\n]/.test(event.data);
        edit(inputText(event), typed ? 'type' : 'insert', targetOf(event));
      }
    });
    // Whatever else changed the text (a script setting `value` and saying
    // so with an input event) is told to the page too.
    text.addEventListener('input', event => {
      if (!event.isComposing && !takeBack() && onChange) onChange();
    });
    // While characters are composed the lines are left as the browser
    // has them (building one again would end the composition); at its end
    // they are taken back and built.
    text.addEventListener('compositionstart', () => { composing = true; });
    text.addEventListener('compositionend', () => {
      composing = false;
      takeBack();
    });
    text.addEventListener('paste', event => {
      event.preventDefault();
      edit(plainLines(event.clipboardData.getData('text/plain')), 'paste');
    });
    // Copies the selection's text as the editor holds it, not as the
    // browser would serialise its elements.
    function copy(event) {
      const range = selection();
      if (!range || same(range.start, range.end)) return false;
      event.preventDefault();
      event.clipboardData.setData('text/plain', textBetween(range.start, range.end));
      return true;
    }
    text.addEventListener('copy', copy);
    text.addEventListener('cut', event => {
      if (copy(event)) edit('', 'cut');
    });
    text.addEventListener('dragstart', () => {
      const range = selection();
      dragged = range && !same(range.start, range.end) ? range : null;
    });
    text.addEventListener('dragend', () => { dragged = null; });
    // The node and offset under a point, by whichever of the two ways to
    // ask the browser has.
    function dropPoint(x, y) {
      if (document.caretPositionFromPoint) {
        const point = document.caretPositionFromPoint(x, y);
        return point && {node: point.offsetNode, offset: point.offset};
      }
      const range = document.caretRangeFromPoint && document.caretRangeFromPoint(x, y);
      return range && {node: range.startContainer, offset: range.startOffset};
    }
    // A drop puts the dragged text where it falls, as text; a drag from
    // the editor itself moves its text there, as one step.
    text.addEventListener('drop', event => {
      event.preventDefault();
      const point = dropPoint(event.clientX, event.clientY);
      if (!point || !text.contains(point.node)) return;
      let at = placeAt(point.node, point.offset);
      const inserted = plainLines(event.dataTransfer.getData('text/plain'));
      if (!inserted) return;
      const move = dragged && !(event.ctrlKey || event.altKey);
      if (move && !before(at, dragged.start) && before(at, dragged.end)) return;
      const edits = [];
      if (move) {
        const {start, end} = dragged;
        edits.push({from: start, removed: replace(start, end, ''), inserted: ''});
        // A place after the moved text moves back with it.
        if (!before(at, end)) {
          at = at.line === end.line ? {line: start.line, column: start.column + at.column - end.column}
                                    : {line: at.line - (end.line - start.line), column: at.column};
        }
      }
      edits.push({from: at, removed: replace(at, at, inserted), inserted});
      typing = null;
      addStep('drop', edits);
      dragged = null;
      text.focus();
      finish(at, endOf(at, inserted));
    });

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
      const key = event.key.toLowerCase();
      if ((event.ctrlKey || event.metaKey) && !event.altKey && (key === 'z' || key === 'y')) {
        event.preventDefault();
        undo(key === 'z' && !event.shiftKey);
      } else if (event.key === 'Tab' && !leaving && !event.altKey && !event.ctrlKey) {
        event.preventDefault();
        indent(event.shiftKey);
      } else if ((event.key === 'Home' || event.key === 'End') && !event.altKey &&
                 (event.ctrlKey || event.metaKey)) {
        event.preventDefault();
        toTextEdge(event.key === 'Home', event.shiftKey);
      } else if ((event.key === 'Home' || event.key === 'End') && !event.altKey &&
                 toLineEdge(event.key === 'Home', event.shiftKey)) {
        event.preventDefault();
      } else if (event.key in VERTICAL && !event.altKey && !event.ctrlKey && !event.metaKey &&
                 !event.isComposing) {
        // The vertical keys (not while composing: those are the input
        // method's, to choose among its candidates).
        event.preventDefault();
        toLine(VERTICAL[event.key], event.shiftKey);
      } else if (!event.ctrlKey && !event.metaKey && event.key.length === 1 && typing &&
                 typing.kind === 'type' && /\s/.test(event.key)) {
        // A word typed is a step: the space after it begins the next.
        typing = null;
      }
      if (event.key !== 'Shift') leaving = false;
    });

    // Home and End in a line cut into pieces: the browser would stop at
    // the edge of the piece the caret is in, each piece being a box of
    // its own, so the caret (or with Shift the selection's focus) goes to
    // the line's start or end here. False for other lines, which the
    // browser's own keys serve.
    function toLineEdge(home, extend) {
      const range = selection();
      if (!range) return false;
      const line = lines[range.focus.line];
      if (line.length - highlightEnd(line) <= PIECE) return false;
      const focus = {line: range.focus.line, column: home ? 0 : line.length};
      moveFocus(range, focus, extend);
      revealAcross();
      return true;
    }

    // ArrowUp, ArrowDown, PageUp and PageDown: the caret (or with Shift
    // the selection's focus) a line or a page up or down, and the view to
    // it. The browser's own keys skip a block that is out of view, whose
    // lines it has not laid out. Lines do not wrap, so a line is a row,
    // and the column is kept in code units; a column past a shorter
    // line's end is its end, and the column wanted is kept across
    // consecutive moves (`goal`, with the place the last move left the
    // focus at), so that a move through a short line and back returns to
    // it. Without Shift a selection collapses first: up from its start,
    // down from its end, as the platform does.
    function toLine(step, extend) {
      const range = selection();
      if (!range) return;
      const from = extend ? range.focus : step < 0 ? range.start : range.end;
      const count = Math.abs(step) === PAGE ? Math.sign(step) * pageLines() : step;
      const line = Math.max(0, Math.min(lines.length - 1, from.line + count));
      const column = goal && samePlace(goal.at, from) ? goal.column : from.column;
      // Past the first or the last line, the caret goes to its start or
      // end.
      const past = from.line + count < 0 ? 0 : from.line + count >= lines.length ? Infinity : column;
      const focus = {line, column: columnWithin(lines[line], past)};
      if (count !== step) {
        // A page scrolls the view with the caret, as the browser's does.
        text.scrollTop = Math.max(0, scrollTop + (line - from.line) * lineHeight);
        scrollTop = text.scrollTop;
        render();
      }
      moveFocus(range, focus, extend);
      reveal(focus);
      goal = past === column ? {column, at: focus} : null;
    }
    // The lines a page moves: those in view but one, so that a line of
    // the last page stays in view.
    function pageLines() {
      return Math.max(1, Math.floor(height / lineHeight) - 1);
    }
    // A column in a line: at most its end, and never between the two
    // halves of a surrogate pair (the caret goes before the pair).
    function columnWithin(line, column) {
      const at = Math.min(column, line.length);
      const after = line.charCodeAt(at), before = line.charCodeAt(at - 1);
      return after >= 0xdc00 && after < 0xe000 && before >= 0xd800 && before < 0xdc00 ? at - 1 : at;
    }
    function samePlace(a, b) {
      return a.line === b.line && a.column === b.column;
    }
    // Sets the caret to `focus`, or with `extend` moves the selection's
    // focus there and keeps its anchor. A move by a key other than up and
    // down forgets the column that those keep.
    function moveFocus(range, focus, extend) {
      goal = null;
      select(extend && range ? range.anchor : focus, focus);
    }

    // Ctrl+Home and Ctrl+End: the caret (or with Shift the selection's
    // focus) to the text's start or end, and the view to it. The
    // browser's own keys stop short in a long script, at the first line
    // of a block that it skips while out of view.
    function toTextEdge(home, extend) {
      const last = lines.length - 1;
      const focus = home ? {line: 0, column: 0} : {line: last, column: lines[last].length};
      moveFocus(selection(), focus, extend);
      reveal(focus);
    }

    // ---- What is shown -----------------------------------------------------
    // The lines in view, and MARGIN more each side: [first, end).
    function visibleRange() {
      const top = Math.floor(scrollTop / lineHeight) - MARGIN;
      const count = Math.ceil(height / lineHeight) + 2 * MARGIN;
      const start = Math.max(0, Math.min(top, lines.length - 1));
      return [start, Math.min(lines.length, start + count)];
    }

    // The number of line i, built again when its mark has changed.
    function numberOf(i) {
      const message = marks.get(i + 1);
      const old = numbered.get(i);
      if (old && old.message === message) return old.element;
      const number = document.createElement('div');
      number.textContent = String(i + 1);
      if (message !== undefined) {
        number.className = 'mark';
        number.setAttribute('title', message);
      }
      numbered.set(i, {message, element: number});
      return number;
    }

    // Fills a row again, highlighted with `message`'s mark or plain
    // (message null). A selection that had an end in it is taken first
    // into `kept`, to be put back once the rows are built.
    let kept = null;
    function refill(row, line, message) {
      const chosen = getSelection();
      if (!kept && chosen.rangeCount &&
          (row.contains(chosen.anchorNode) || row.contains(chosen.focusNode)))
        kept = selection();
      fillLine(row, line, message !== null);
      row.className = message === undefined || message === null ? 'line' : 'line error-line';
    }

    // Highlights line i, unless it is already, with the same mark.
    function light(i) {
      const row = lineElements[i], message = marks.get(i + 1);
      const was = lit.get(row);
      if (composing || (was && was.message === message)) return;
      refill(row, lines[i], message);
      lit.set(row, {line: lines[i], message});
    }

    // Makes parent's children the wanted ones: where the same number are
    // shown and none has moved, by replacing only those that differ, so
    // that the browser styles and lays out no more than changed.
    function showChildren(parent, wanted) {
      const have = parent.children;
      const moved = have.length !== wanted.length ||
          wanted.some((child, i) => have[i] !== child && child.parentNode === parent);
      if (moved) {
        parent.replaceChildren(...wanted);
        return;
      }
      for (let i = 0; i < wanted.length; ++i)
        if (have[i] !== wanted[i]) have[i].replaceWith(wanted[i]);
    }

    // Highlights and numbers the lines in view; the lines that have left
    // it go back to plain text, and their numbers are forgotten.
    function render() {
      if (!lineHeight) measure();
      const [start, end] = visibleRange();
      const shownNumbers = [];
      const inView = new Set();
      kept = null;
      const blocks = new Set();
      for (let i = start; i < end; ++i) {
        light(i);
        inView.add(lineElements[i]);
        blocks.add(lineElements[i].parentElement);
        shownNumbers.push(numberOf(i));
      }
      // A caret in a block made wider may now be scrolled to (the browser
      // could not while the block was narrower).
      const chosen = getSelection();
      let widened = false;
      for (const block of blocks)
        if (fitBlock(block) && chosen.focusNode && block.contains(chosen.focusNode)) widened = true;
      for (const [row, {line}] of lit) {
        if (composing || inView.has(row)) continue;
        lit.delete(row);
        if (row.isConnected) refill(row, line, null);
      }
      if (kept) select(kept.anchor, kept.focus);
      kept = null;
      if (widened) revealAcross();
      for (const i of numbered.keys())
        if (i < start || i >= end) numbered.delete(i);
      showChildren(numbers, shownNumbers);
      first = start;
      text.classList.toggle('empty', lines.length === 1 && !lines[0]);
      if (String(lines.length).length !== digits) {
        digits = String(lines.length).length;
        gutter.style.minWidth = `${digits + 2}ch`;
      }
      place();
    }

    // Moves the numbers shown to where the text has scrolled.
    function place() {
      numbers.style.transform = `translateY(${first * lineHeight - scrollTop}px)`;
    }

    text.addEventListener('scroll', () => {
      scrollTop = text.scrollTop;
      render();
    });
    new ResizeObserver(() => {
      const was = lineHeight;
      measure();
      if (lineHeight !== was) for (const block of text.children) sizeBlock(block);
      render();
    }).observe(text);

    // The element's own face, as a textarea's: its value and selection
    // offsets, for the page's scripts and its tests.
    Object.defineProperties(text, {
      value: {get: () => api.value, set: v => { api.value = v; }},
      selectionStart: {get: () => { const r = selection(); return r ? offsetOf(r.start) : 0; }},
      selectionEnd: {get: () => { const r = selection(); return r ? offsetOf(r.end) : 0; }},
      setSelectionRange: {value: (from, to = from) => select(placeOfOffset(from), placeOfOffset(to))},
    });

    const api = {
      get value() { return lines.join('\n'); },
      // A new text, as a load does: not an edit that Ctrl+Z takes back.
      set value(v) {
        build(plainLines(String(v)));
        marks = new Map();
        markedLines = new Map();
        undone = [];
        redone = [];
        typing = null;
        text.scrollTop = 0;
        text.scrollLeft = 0;
        scrollTop = 0;
        render();
      },
      // Marks lines with errors: [{line, message}].
      mark(errors) {
        marks = new Map(errors.map(e => [e.line, e.message]));
        markedLines = new Map(errors.map(e => [e.line, e.line]));
        render();
      },
      // Puts the caret at the host's line and byte column and shows it:
      // a marked line where edits since the run have moved it.
      goTo(ranLine, byteColumn) {
        const line = markedLines.get(ranLine) || ranLine;
        const index = Math.max(0, Math.min(line, lines.length) - 1);
        const at = {line: index, column: characterAt(lines[index], byteColumn)};
        text.focus();
        text.scrollTop = Math.max(0, (line - 3) * lineHeight);
        scrollTop = text.scrollTop;
        render();
        select(at);
      },
      // The column in characters (from 1) of the host's byte column.
      characterColumn(line, byteColumn) {
        const index = Math.max(0, Math.min(line, lines.length) - 1);
        return characterAt(lines[index], byteColumn) + 1;
      },
      focus() { text.focus(); },
      element: text,
    };
    api.value = '';
    return api;
  }

  return {create, tokens, placeOf};
})();
