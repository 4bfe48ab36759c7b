'use strict';
// The page of a droidtail run: its records are data (script blocks of JSON),
// filtered here with -q's language and drawn as the rows in view.
(function () {
  // A record: [stamp ms|null, time, pid, tid, tag#, letter, level 1..6, message, flags, name#, extra?].
  const STAMP = 0, TIME = 1, PID = 2, TID = 3, TAG = 4, LETTER = 5, LEVEL = 6, MSG = 7, FLAGS = 8, NAME = 9,
    EXTRA = 10;
  const IN_CRASH = 1, STACKTRACE = 2, MINE = 4, MARKER = 8, HEADER = 16, OWN_FRAME = 32, FRAMEWORK = 64;
  const ROW = 18;                 // px: every row is one line high
  const MAX_SPACER = 15000000;    // px: beyond it, positions are scaled (browsers cap an element's height)
  const MAX_FRAMEWORK_RUN = 3;

  const data = { tags: [], names: [], devices: [], items: [], records: [] };
  let summary = null;
  let shownRecords = 0;
  let rows = null;                // the display rows: kind, item, part
  const expanded = new Set();     // the folds opened by a click, by their first item
  let filter = null;              // a compiled query, or null for every record

  // ---- the query language of -q -------------------------------------------------------------

  class QueryError extends Error {}
  const KEYS = ['tag', 'message', 'package', 'process', 'level', 'pid', 'tid', 'age', 'is'];
  const LEVELS = { v: 1, verbose: 1, d: 2, debug: 2, i: 3, info: 3, w: 4, warn: 4, warning: 4, e: 5, error: 5,
    f: 6, fatal: 6, a: 6, assert: 6 };
  const isSpace = (c) => c === ' ' || c === '\t' || c === '\n' || c === '\r';
  const endsWord = (c) => isSpace(c) || c === '(' || c === ')' || c === '|' || c === '&';

  function parseDuration(text) {
    if (!text) return null;
    let total = 0;
    const units = { s: 1000, m: 60000, h: 3600000, d: 86400000 };
    const parts = /^(\d+)([smhd])/;
    while (text) {
      const m = parts.exec(text);
      if (!m || m[1].length > 12) return null;
      total += Number(m[1]) * units[m[2]];
      text = text.slice(m[0].length);
    }
    return total;
  }

  // PCRE2's leading (?i) and friends are flags in JavaScript.
  function compilePattern(value) {
    let flags = 'u';
    const inline = /^\(\?([imsx]+)\)/.exec(value);
    if (inline) {
      for (const f of inline[1]) if (f !== 'x' && !flags.includes(f)) flags += f;
      value = value.slice(inline[0].length);
    }
    return new RegExp(value, flags);
  }

  function parseQuery(text) {
    let pos = 0;
    const terms = [];
    const column = (at) => Array.from(text.slice(0, at)).length + 1;
    const fail = (at, what) => { throw new QueryError('at ' + column(at) + ': ' + what); };
    const atEnd = () => pos >= text.length;
    const skipSpace = () => { while (!atEnd() && isSpace(text[pos])) ++pos; };
    const startsTerm = () => { skipSpace(); return !atEnd() && !')|&'.includes(text[pos]); };
    const expectTermAfter = (what) => { if (!startsTerm()) fail(pos, "expected a term after '" + what + "'"); };
    const nextIs = (c) => { skipSpace(); return !atEnd() && text[pos] === c; };
    const combine = (kind, parts) => parts.length === 1 ? parts[0] : { kind, parts };

    function parseOr() {
      const parts = [parseAnd()];
      while (nextIs('|')) { ++pos; expectTermAfter('|'); parts.push(parseAnd()); }
      return combine('or', parts);
    }
    function parseAnd() {
      const parts = [parseSideBySide()];
      while (nextIs('&')) { ++pos; expectTermAfter('&'); parts.push(parseSideBySide()); }
      return combine('and', parts);
    }
    // Positive terms of one key side by side are ORed, all else ANDed.
    function parseSideBySide() {
      const items = [parseUnary()];
      while (startsTerm()) items.push(parseUnary());
      const groups = new Map();
      const order = [];
      for (const item of items) {
        if (item.kind !== 'term') { order.push(item); continue; }
        const key = item.term.key;
        if (!groups.has(key)) { groups.set(key, []); order.push(key); }
        groups.get(key).push(item);
      }
      return combine('and', order.map((entry) => typeof entry === 'string' ? combine('or', groups.get(entry)) : entry));
    }
    function parseUnary() {
      skipSpace();
      if (text[pos] === '-') {
        ++pos;
        if (atEnd() || (endsWord(text[pos]) && text[pos] !== '(')) fail(pos, "expected a term after '-'");
        return { kind: 'not', parts: [parseUnary()] };
      }
      if (text[pos] === '(') {
        ++pos;
        expectTermAfter('(');
        const inner = parseOr();
        if (!nextIs(')')) fail(pos, "expected ')'");
        ++pos;
        return inner;
      }
      return parseTerm();
    }
    function readQuoted() {
      const open = pos++;
      let value = '';
      while (!atEnd() && text[pos] !== '"') {
        if (text[pos] === '\\' && pos + 1 < text.length && (text[pos + 1] === '"' || text[pos + 1] === '\\')) ++pos;
        value += text[pos++];
      }
      if (atEnd()) fail(open, 'unterminated quote');
      ++pos;
      return value;
    }
    function readWord() {
      const start = pos;
      while (!atEnd() && !endsWord(text[pos])) ++pos;
      return text.slice(start, pos);
    }
    function readPattern() {
      const start = pos;
      let depth = 0;
      for (; !atEnd() && !isSpace(text[pos]); ++pos) {
        const c = text[pos];
        if (c === '\\' && pos + 1 < text.length) ++pos;
        else if (c === '(') ++depth;
        else if (c === ')' && depth-- === 0) break;
      }
      return text.slice(start, pos);
    }
    function addTerm(term) { terms.push(term); return { kind: 'term', term }; }
    function parseTerm() {
      const start = pos;
      const term = { key: 'message', match: 'contains', value: '' };
      if (text[pos] === '"') { term.value = readQuoted(); return addTerm(term); }
      let end = pos;
      while (end < text.length && text[end] >= 'a' && text[end] <= 'z') ++end;
      const name = text.slice(pos, end);
      if (KEYS.includes(name) && end < text.length) {
        const rest = text.slice(end);
        const size = rest.startsWith(':') ? 1 : rest.startsWith('=:') || rest.startsWith('~:') ? 2 : 0;
        if (size) {
          term.key = name;
          term.match = size === 1 ? 'contains' : rest[0] === '=' ? 'whole' : 'pattern';
          pos = end + size;
          const written = text.slice(start, pos);
          const valuePos = pos;
          if (!atEnd() && text[pos] === '"') {
            term.value = readQuoted();
          } else {
            term.value = term.match === 'pattern' ? readPattern() : readWord();
            if (!term.value) fail(valuePos, "expected a value after '" + written + "'");
          }
          settle(term, start, valuePos, written);
          return addTerm(term);
        }
      }
      term.value = readWord();
      return addTerm(term);
    }
    function settle(term, start, valuePos, written) {
      if (term.key === 'level') {
        if (term.match === 'pattern') fail(start, "'" + written + "': level takes ':' or '=:'");
        const level = LEVELS[term.value.toLowerCase()];
        if (!level) {
          fail(valuePos, "unknown level '" + term.value + "' after '" + written +
            "': expected V, D, I, W, E, F or their names");
        }
        term.level = level;
        return;
      }
      if (term.key === 'age') {
        if (term.match !== 'contains') fail(start, "'" + written + "': age takes ':' alone");
        term.age = parseDuration(term.value);
        if (term.age === null) fail(valuePos, "expected a duration such as 30s, 5m, 2h or 1d after 'age:'");
        return;
      }
      if (term.key === 'is') {
        if (term.match !== 'contains') fail(start, "'" + written + "': is takes ':' alone");
        if (term.value !== 'crash' && term.value !== 'stacktrace') {
          fail(valuePos, "expected 'crash' or 'stacktrace' after 'is:'");
        }
        return;
      }
      if (term.match === 'pattern') {
        try {
          term.pattern = compilePattern(term.value);
        } catch (error) {
          fail(valuePos, "invalid regex '" + term.value + "': " + error.message);
        }
      }
      if ((term.key === 'pid' || term.key === 'tid') && term.match === 'contains') term.match = 'whole';
      term.mine = term.key === 'package' && term.match === 'contains' && term.value === 'mine';
    }

    if (!startsTerm()) fail(pos, 'expected a term');
    const root = parseOr();
    skipSpace();
    if (!atEnd()) fail(pos, "unexpected ')'");
    return root;
  }

  function textHolds(term, text) {
    if (term.match === 'contains') return text.includes(term.value);
    if (term.match === 'whole') return text === term.value;
    term.pattern.lastIndex = 0;
    return term.pattern.test(text);
  }

  function nameOf(record) {
    return record[NAME] >= 0 ? data.names[record[NAME]] : '';
  }

  function termHolds(term, record) {
    switch (term.key) {
      case 'level': return term.match === 'whole' ? record[LEVEL] === term.level : record[LEVEL] >= term.level;
      case 'age': return record[STAMP] === null || record[STAMP] >= summaryReference() - term.age;
      case 'is': return (record[FLAGS] & (term.value === 'crash' ? IN_CRASH : STACKTRACE)) !== 0;
      case 'tag': return textHolds(term, data.tags[record[TAG]][0]);
      case 'pid': return textHolds(term, record[PID]);
      case 'tid': return textHolds(term, record[TID]);
      case 'process': return textHolds(term, nameOf(record));
      case 'package': {
        if (term.mine) return (record[FLAGS] & MINE) !== 0;
        const name = nameOf(record);
        const colon = name.indexOf(':');
        return textHolds(term, colon < 0 ? name : name.slice(0, colon));
      }
      default: return textHolds(term, record[MSG]);
    }
  }

  function holds(node, record) {
    switch (node.kind) {
      case 'term': return termHolds(node.term, record);
      case 'not': return !holds(node.parts[0], record);
      case 'and': return node.parts.every((part) => holds(part, record));
      default: return node.parts.some((part) => holds(part, record));
    }
  }

  // age: counts back from the last record's time, as for a capture read twice.
  let reference = null;
  function summaryReference() {
    if (reference === null) {
      reference = 0;
      // The last record's time, as -q takes a capture's last record.
      for (let k = data.records.length - 1; k >= 0; --k) {
        const stamp = data.items[data.records[k]][STAMP];
        if (stamp !== null) { reference = stamp; break; }
      }
    }
    return reference;
  }

  // ---- the rows: folds, markers, decoded frames -------------------------------------------------

  function extra(record) { return record.length > EXTRA ? record[EXTRA] : null; }
  function shownMessage(record) { const e = extra(record); return e && e.s !== undefined ? e.s : record[MSG]; }
  const isRecord = (item) => Array.isArray(item);
  const passes = (item) => !isRecord(item) || filter === null || holds(filter, item);

  function sameRecord(a, b) {
    return a[TAG] === b[TAG] && a[LEVEL] === b[LEVEL] && a[PID] === b[PID] && shownMessage(a) === shownMessage(b);
  }
  function continuesRun(first, next) {
    return (next[FLAGS] & FRAMEWORK) !== 0 && next[PID] === first[PID] && next[TAG] === first[TAG];
  }

  const KIND_LINE = 0, KIND_DECODED = 1, KIND_MARKER = 2, KIND_BANNER = 3, KIND_REPEATS = 4, KIND_FRAMES = 5;

  function buildRows() {
    const kinds = [], items = [], parts = [];
    const push = (kind, item, part) => { kinds.push(kind); items.push(item); parts.push(part); };
    const shown = [];
    shownRecords = 0;
    for (let i = 0; i < data.items.length; ++i) {
      if (!passes(data.items[i])) continue;
      shown.push(i);
      if (isRecord(data.items[i])) ++shownRecords;
    }
    const pushRecord = (i) => {
      const record = data.items[i];
      if (record[FLAGS] & MARKER) push(KIND_MARKER, i, 0);
      const e = extra(record);
      if (e && e.d) {
        for (let j = 0; j < e.d.length; ++j) push(KIND_DECODED, i, j);
      } else {
        push(KIND_LINE, i, 0);
      }
    };
    for (let k = 0; k < shown.length;) {
      const i = shown[k];
      const item = data.items[i];
      if (!isRecord(item)) {
        const lines = item.e === 'start' ? 2 : 1;
        for (let j = 0; j < lines; ++j) push(KIND_BANNER, i, j);
        ++k;
        continue;
      }
      pushRecord(i);
      let end = k + 1;
      while (end < shown.length && isRecord(data.items[shown[end]]) && sameRecord(item, data.items[shown[end]])) ++end;
      if (end - k > 1) {
        if (expanded.has(i)) for (let m = k + 1; m < end; ++m) pushRecord(shown[m]);
        push(KIND_REPEATS, i, end - k - 1);
        k = end;
        continue;
      }
      if (item[FLAGS] & FRAMEWORK) {
        while (end < shown.length && isRecord(data.items[shown[end]]) && continuesRun(item, data.items[shown[end]])) {
          ++end;
        }
        if (end - k > MAX_FRAMEWORK_RUN) {
          if (expanded.has(i)) for (let m = k + 1; m < end; ++m) pushRecord(shown[m]);
          push(KIND_FRAMES, i, end - k - 1);
          k = end;
          continue;
        }
      }
      ++k;
    }
    rows = { kinds: Uint8Array.from(kinds), items: Int32Array.from(items), parts: Int32Array.from(parts) };
  }

  // ---- drawing ----------------------------------------------------------------------------------

  const $ = (id) => document.getElementById(id);
  function el(tag, cls, text) {
    const node = document.createElement(tag);
    if (cls) node.className = cls;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  // `line`: which of the record's lines `text` is (its decoded lines, else its message alone).
  function messageNode(record, text, line) {
    const node = el('span', 'msg');
    const flags = record[FLAGS];
    if (flags & HEADER) node.classList.add('crash');
    else if (flags & OWN_FRAME) node.classList.add('own');
    else if (flags & FRAMEWORK) node.classList.add('framework');
    const e = extra(record);
    // A frame of the app's own code links to its source (--source-root).
    const link = e && e.a ? e.a.find((entry) => entry[0] === (line || 0)) : null;
    if (link) {
      const [, from, to, url] = link;
      const a = el('a', 'src', text.slice(from, to));
      a.href = url;
      node.append(text.slice(0, from), a, text.slice(to));
      return node;
    }
    const spans = e && e.h && text === shownMessage(record) ? e.h : null;
    if (!spans) {
      node.textContent = text;
      return node;
    }
    let at = 0;
    for (const [from, to] of spans) {
      if (from > at) node.append(text.slice(at, from));
      node.append(el('mark', '', text.slice(from, to)));
      at = to;
    }
    if (at < text.length) node.append(text.slice(at));
    return node;
  }

  function header(row, record) {
    const tag = data.tags[record[TAG]];
    const e = extra(record);
    if (data.devices.length) row.append(el('span', 'dev', e && e.v !== undefined ? data.devices[e.v] : ''));
    row.append(el('span', 'time', record[TIME]), el('span', 'pid', record[PID]), el('span', 'pkg', nameOf(record)),
      el('span', 'tag c' + tag[1], tag[0]), el('span', 'lvl l' + record[LETTER].replace(/[^A-Z]/g, 'V'), record[LETTER]));
  }

    function bannerLine(banner, part) {
    const on = banner.v !== undefined ? ' on ' + data.devices[banner.v] : '';
    if (banner.e === 'start') {
      if (part === 0) return 'Process ' + banner.pkg + on + ' created for ' + banner.target;
      return 'PID: ' + banner.pid + '   UID: ' + (banner.uid || '-----') + '   GIDs: ' + (banner.gids || '-----');
    }
    return 'Process ' + banner.pkg + ' (PID: ' + banner.pid + ')' + on + ' ended';
  }

  function drawRow(index) {
    const kind = rows.kinds[index], i = rows.items[index], part = rows.parts[index];
    const item = data.items[i];
    const row = el('div', 'row');
    row.dataset.item = i;
    if (kind === KIND_BANNER) {
      row.classList.add(item.e === 'start' ? 'start' : 'death');
      row.append(el('span', 'bar', item.time || ''), el('span', 'btext', bannerLine(item, part)));
      return row;
    }
    if (kind === KIND_MARKER) {
      row.classList.add('marker');
      row.append(el('span', 'rule'), el('span', 'label', '▶ ' + extra(item).k));
      return row;
    }
    header(row, item);
    if (kind === KIND_LINE) row.append(messageNode(item, shownMessage(item)));
    if (kind === KIND_DECODED) row.append(messageNode(item, extra(item).d[part], part));
    if (kind === KIND_REPEATS || kind === KIND_FRAMES) {
      row.classList.add('fold');
      const open = expanded.has(i);
      const text = kind === KIND_REPEATS
        ? '… repeated ' + part + (part === 1 ? ' more time' : ' more times')
        : '… ' + part + ' framework frames';
      row.append(el('span', 'msg', (open ? '▾ ' : '▸ ') + text));
      row.dataset.fold = i;
    }
    return row;
  }

  let drawn = { first: -1, last: -1 };
  function scale() { return Math.max(1, (rows.kinds.length * ROW) / MAX_SPACER); }

  function drawVisible(force) {
    const spacer = $('dt-spacer');
    const top = spacer.getBoundingClientRect().top + window.scrollY;
    const height = rows.kinds.length * ROW / scale();
    const view = window.innerHeight;
    const scrolled = Math.min(Math.max(0, window.scrollY - top), Math.max(0, height - view));
    const first = Math.max(0, Math.floor(scrolled * scale() / ROW) - 10);
    const last = Math.min(rows.kinds.length, first + Math.ceil(view / ROW) + 20);
    if (!force && first === drawn.first && last === drawn.last) return;
    drawn = { first, last };
    const box = $('dt-rows');
    const fragment = document.createDocumentFragment();
    for (let r = first; r < last; ++r) fragment.append(drawRow(r));
    box.replaceChildren(fragment);
    // The rows sit where the scaled scroll puts them; unscaled, at their own place.
    const offset = scale() === 1 ? first * ROW : scrolled - (scrolled * scale() / ROW - first) * ROW;
    box.style.transform = 'translateY(' + Math.max(0, offset) + 'px)';
  }

  function layout() {
    $('dt-spacer').style.height = Math.ceil(rows.kinds.length * ROW / scale()) + 'px';
    drawVisible(true);
  }

  function apply(text) {
    const started = performance.now();
    const box = $('dt-q');
    const problem = $('dt-problem');
    try {
      filter = text.trim() ? parseQuery(text) : null;
      problem.textContent = '';
      box.classList.remove('bad');
    } catch (error) {
      if (!(error instanceof QueryError)) throw error;
      problem.textContent = 'query: ' + error.message;
      box.classList.add('bad');
      // The records stay as the last query that parsed showed them.
      if (rows !== null) return;
    }
    buildRows();
    document.body.dataset.shown = String(shownRecords);
    $('dt-count').textContent = shownRecords === data.records.length
      ? data.records.length + ' records'
      : shownRecords + ' of ' + data.records.length + ' records';
    layout();
    document.body.dataset.filterMs = (performance.now() - started).toFixed(1);
  }

  // The fragment keeps the query: #q=level:E%20tag:Foo.
  function queryOfFragment() {
    const match = /^#q=(.*)$/.exec(location.hash);
    if (!match) return '';
    try { return decodeURIComponent(match[1]); } catch (error) { return match[1]; }
  }
  function fragmentOf(text) {
    return text ? '#q=' + encodeURIComponent(text).replace(/%3A/g, ':').replace(/%2C/g, ',') : ' ';
  }

  let pending = false;
  function onInput() {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      const text = $('dt-q').value;
      history.replaceState(null, '', text ? fragmentOf(text) : location.pathname + location.search);
      apply(text);
    });
  }

  function showItem(i) {
    let index = rows.items.indexOf(i);
    if (index < 0) {
      $('dt-q').value = '';
      history.replaceState(null, '', location.pathname + location.search);
      apply('');
      index = rows.items.indexOf(i);
    }
    if (index < 0) return;
    const spacer = $('dt-spacer');
    const top = spacer.getBoundingClientRect().top + window.scrollY;
    window.scrollTo(0, top + index * ROW / scale() - 3 * ROW);
    drawVisible(true);
    for (const row of document.querySelectorAll('#dt-rows .row')) {
      if (Number(row.dataset.item) === i) row.classList.add('target');
    }
  }

  // ---- the header: counts and crash cards ------------------------------------------------------

  function drawCounts() {
    const box = $('dt-counts');
    if (!summary) { box.textContent = 'The run did not end: the page holds what was read.'; return; }
    const span = summary.first ? summary.first + ' – ' + summary.last : 'the input has no times';
    box.append(el('div', 'span', summary.records + (summary.records === 1 ? ' record, ' : ' records, ') + span));
    const levels = el('div', 'levels');
    'VDIWEF'.split('').forEach((letter) => {
      const chip = el('span', 'chip');
      chip.append(el('span', 'lvl l' + letter, letter), ' ' + summary.levels[letter]);
      levels.append(chip);
    });
    box.append(levels);
  }

    const MAX_CARD_LINES = 200;
  const OPEN_CARD_LINES = 8;   // the lines a card shows before "more"

  function drawCards() {
    const box = $('dt-cards');
    const incidents = summary ? summary.crashes : [];
    document.body.dataset.crashes = String(incidents.length);
    if (!incidents.length) return;
    box.append(el('h2', '', 'Crashes and ANRs'));
    for (const incident of incidents) {
      const card = el('section', 'card ' + incident.kind.replace(/[^a-z]/g, ''));
      const head = el('div', 'card-head');
      head.append(el('span', 'kind', incident.kind),
        el('span', 'who', incident.process ? incident.process + ' (' + incident.pid + ')' : 'PID ' + incident.pid));
      if (incident.time) head.append(el('span', 'when', incident.time));
      if (incident.count > 1) head.append(el('span', 'count', '×' + incident.count));
      const first = data.records[incident.record - 1];
      const link = el('a', 'go', 'record ' + incident.record + ' in the log');
      link.href = '#';
      link.dataset.item = first;
      head.append(link);
      const exception = el('div', 'exception', incident.line);
      card.append(head, exception);
      // The report's lines: those of its writer and tag from its first on.
      const opener = data.items[first];
      const writer = (r) => { const e = extra(r); return e && e.w !== undefined ? e.w : r[PID]; };
      const lines = [];
      for (let k = incident.record - 1; k < data.records.length && lines.length < MAX_CARD_LINES; ++k) {
        const record = data.items[data.records[k]];
        if (k > incident.record - 1 && (writer(record) !== writer(opener) || record[TAG] !== opener[TAG] ||
          (record[FLAGS] & MARKER))) break;
        const e = extra(record);
        // The exception line as --mapping decodes it, where it does.
        if (e && e.d && shownMessage(record) === incident.line) exception.textContent = e.d[0];
        (e && e.d ? e.d : [shownMessage(record)]).forEach((text, part) => {
          const line = el('div', 'line');
          line.append(messageNode(record, text, part));
          lines.push(line);
        });
      }
      const shown = el('div', 'lines');
      shown.append(...lines.slice(0, OPEN_CARD_LINES));
      card.append(shown);
      if (lines.length > OPEN_CARD_LINES) {
        const more = el('details', 'more');
        more.append(el('summary', '', (lines.length - OPEN_CARD_LINES) + ' more lines'));
        const rest = el('div', 'lines');
        rest.append(...lines.slice(OPEN_CARD_LINES));
        more.append(rest);
        card.append(more);
      }
      box.append(card);
    }
  }

  // ---- start ------------------------------------------------------------------------------------

  function load() {
    for (const block of document.querySelectorAll('script.dt-data')) {
      const chunk = JSON.parse(block.textContent);
      for (const tag of chunk.tags || []) data.tags.push(tag);
      for (const name of chunk.names || []) data.names.push(name);
      for (const device of chunk.devices || []) data.devices.push(device);
      for (const item of chunk.items || []) {
        if (isRecord(item)) data.records.push(data.items.length);
        data.items.push(item);
      }
    }
    const end = $('dt-end');
    if (end) summary = JSON.parse(end.textContent);
    document.body.dataset.records = String(data.records.length);
    if (!data.records.some((i) => data.items[i][TIME])) document.body.classList.add('untimed');
    if (data.devices.length) document.body.classList.add('devices');
  }

  function start() {
    load();
    const timeline = $('dt-timeline-drawn');
    if (timeline) $('dt-timeline').append(timeline);
    drawCounts();
    drawCards();
    const box = $('dt-q');
    box.value = queryOfFragment();
    apply(box.value);
    box.addEventListener('input', onInput);
    window.addEventListener('hashchange', () => {
      const text = queryOfFragment();
      if (text !== box.value) { box.value = text; apply(text); }
    });
    window.addEventListener('scroll', () => drawVisible(false), { passive: true });
    window.addEventListener('resize', () => drawVisible(true));
    document.addEventListener('click', (event) => {
      const fold = event.target.closest('[data-fold]');
      if (fold) {
        const i = Number(fold.dataset.fold);
        if (expanded.has(i)) expanded.delete(i); else expanded.add(i);
        buildRows();
        layout();
        return;
      }
      const go = event.target.closest('a[data-item]');
      if (go) {
        event.preventDefault();
        showItem(Number(go.dataset.item));
      }
    });
    document.body.dataset.readyMs = performance.now().toFixed(1);
  }

  document.addEventListener('DOMContentLoaded', start);
})();
