/*
 * Shows a page for editing in an embedded browser view and drives it by named commands. CallAsync
 * numbers a command, keeps its callback in m_waiting and emits it over the web channel; the script
 * in the page runs the operation of that name and answers through TPageBridge with the same
 * number, which finds the callback again. Call does the same and waits. LoadText and ReloadText
 * hold a text in m_pending while the page's script has not yet reported Ready; until then m_ready
 * is false and commands get an empty answer at once.
 */
#include "tools/metaeditor/ui/VisualEditor.h"

#include "platform/messages/NestedWait.h"

#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWebChannel/QWebChannel>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineScript>
#include <QtWebEngineCore/QWebEngineScriptCollection>
#include <QtWebEngineCore/QWebEngineSettings>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QVBoxLayout>

#include <memory>

namespace {

// The page bridge. Nodes get ids that stay with the node while it lives and
// are never given again in the same document; a write names the node's id
// and its tag and is refused ("stale") when the node is gone or is another
// element. Comments are listed among the elements with the tag "!".
//
// "elements" lists only what the grids show (META, TITLE, headings, IMG,
// comments, elements with an href), in document order, as one JSON text of
// arrays [id, tag, fields...] (see ElementsFromJson): a page of 1 MB has
// tens of thousands of elements, and one text crosses the channel at a
// fraction of the cost of as many objects. A write finds its node by a
// search of the document for the tag and the id, so no node is kept alive
// or referenced for the sake of the grids.
const char kBridgeScript[] = R"JS(
(function () {
  'use strict';
  if (window.__zbEditor) return;
  window.__zbEditor = true;
  // A node's id is a property of its wrapper in this world under a private
  // key: a weak map of tens of thousands of nodes makes every collection
  // of the page's heap slower.
  const idKey = Symbol('zbId');
  let nextId = 1, sheet = null, sheetText = '', bridge = null, current = 0;
  function tagOf(n) { return n.nodeType === 8 ? '!' : String(n.tagName).toUpperCase(); }
  function idOf(n) {
    let id = n[idKey];
    if (!id) { id = nextId++; n[idKey] = id; }
    return id;
  }
  // The node in the document with that id and tag, or null.
  function nodeOf(id, tag) {
    if (typeof id !== 'number' || id < 1 || typeof tag !== 'string' || !tag) return null;
    if (tag === '!') {
      const w = document.createTreeWalker(document, NodeFilter.SHOW_COMMENT);
      for (let n = w.nextNode(); n; n = w.nextNode()) if (n[idKey] === id) return n;
      return null;
    }
    for (const n of document.getElementsByTagName(tag)) if (n[idKey] === id && tagOf(n) === tag) return n;
    // Elements of other namespaces (an SVG "a") match their tag name only
    // in its own case.
    for (const n of document.getElementsByTagName('*')) if (n[idKey] === id && tagOf(n) === tag) return n;
    return null;
  }
  function htmlElement() { return document.getElementsByTagName('html')[0] || null; }
  function firstHead() { return document.getElementsByTagName('head')[0] || null; }
  function metas() { return Array.from(document.getElementsByTagName('meta')); }
  function attr(n, a) { return n.getAttribute(a) || ''; }
  // The meta a name or http-equiv names (the first of them).
  function metaNamed(name) {
    const l = name.toLowerCase();
    return metas().find(e => attr(e, 'name').toLowerCase() === l || attr(e, 'http-equiv').toLowerCase() === l) || null;
  }
  function generatorMeta() { return metaNamed('GENERATOR'); }
  const headings = new Set(['H1', 'H2', 'H3', 'H4', 'H5', 'H6']);
  // What saving needs: the elements of the grids' classes as the page was
  // read (or last saved), and whether anything but a grid write (or the
  // generator step) changed the document since. The classes: META, TITLE,
  // H (H1-H6), IMG, HREF (any other element with an href) and '!'.
  const trackedAttrs = { META: ['name', 'http-equiv', 'content', 'charset'], IMG: ['alt', 'src'], HREF: ['href'] };
  let base = null, dirty = true, observer = null;
  function classOf(n) {
    if (n.nodeType === 8) return '!';
    const t = tagOf(n);
    if (t === 'META' || t === 'TITLE' || t === 'IMG') return t;
    if (headings.has(t)) return 'H';
    return n.hasAttribute('href') ? 'HREF' : null;
  }
  function stateOf(n, cls) {
    const s = { attrs: {} };
    for (const a of (trackedAttrs[cls] || [])) if (n.hasAttribute(a)) s.attrs[a] = n.getAttribute(a);
    if (cls === '!') s.text = n.data;
    else if (cls === 'TITLE') s.text = n.textContent;
    else if (cls === 'H' || cls === 'HREF') { s.text = n.textContent; s.inner = n.innerHTML; }
    return s;
  }
  // One pass over the grids' elements (document order, then the comments)
  // for what saving compares and what the grids list: each element's class,
  // ordinal within its class and state, and its row as "elements" answers
  // it (see ElementsFromJson). The state's texts are taken once for both.
  const listedSelector = 'meta,title,h1,h2,h3,h4,h5,h6,img,[href]';
  function scan(wantRows) {
    const counts = {}, map = new Map(), rows = wantRows ? [] : null;
    const add = (n, c) => {
      const id = idOf(n), tag = c === '!' ? '!' : tagOf(n), state = stateOf(n, c);
      const ord = counts[c] || 0;
      counts[c] = ord + 1;
      map.set(id, { cls: c, tag: tag, ord: ord, state: state });
      if (!rows) return;
      if (c === 'META') rows.push([id, tag, attr(n, 'name'), attr(n, 'http-equiv'), attr(n, 'content')]);
      else if (c === 'TITLE' || c === '!') rows.push([id, tag, state.text]);
      // The heading's text with its blanks collapsed, as it shows: innerText
      // would lay the whole page out first.
      else if (c === 'H') rows.push([id, tag, state.text.replace(/\s+/g, ' ').trim()]);
      else if (c === 'IMG') rows.push([id, tag, attr(n, 'src'), attr(n, 'alt')]);
      else rows.push([id, tag, n.getAttribute('href'), state.inner]);
    };
    for (const n of document.querySelectorAll(listedSelector)) {
      const c = classOf(n);
      if (c) add(n, c);
    }
    const w = document.createTreeWalker(document, NodeFilter.SHOW_COMMENT);
    for (let n = w.nextNode(); n; n = w.nextNode()) add(n, '!');
    return { counts: counts, map: map, rows: rows };
  }
  function classified() {
    const out = [];
    for (const n of document.querySelectorAll(listedSelector)) {
      const c = classOf(n);
      if (c) out.push([n, c]);
    }
    const w = document.createTreeWalker(document, NodeFilter.SHOW_COMMENT);
    for (let n = w.nextNode(); n; n = w.nextNode()) out.push([n, '!']);
    return out;
  }
  function sameState(a, b) {
    if (a.text !== b.text || a.inner !== b.inner) return false;
    const ka = Object.keys(a.attrs);
    if (ka.length !== Object.keys(b.attrs).length) return false;
    for (const k of ka) if (a.attrs[k] !== b.attrs[k]) return false;
    return true;
  }
  function setBaseline(listing) {
    base = { counts: listing.counts, map: listing.map };
    if (!observer) observer = new MutationObserver(() => { dirty = true; });
    observer.disconnect();
    observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
    dirty = false;
    return true;
  }
  function takeBaseline() { return setBaseline(scan(false)); }
  // A change the grids make: it does not count as an edit of the page's text.
  function gridWrite(f) {
    if (observer && observer.takeRecords().length) dirty = true;
    const r = f();
    if (observer) observer.takeRecords();
    return r;
  }
  // A page with thousands of blocks side by side would keep the browser
  // busy with its first layout for a second or more, and every command
  // (a grid edit among them) would wait for it. So such a page shows its
  // first blocks at once and the rest in slices, one per frame, so that
  // commands answer between them; on a page of megabytes the blocks off
  // screen stay unlaid. Each slice restyles every block, so the slices
  // double (up to an eighth of the blocks or kRevealMaxStep) and a page is
  // whole after a few frames. The blocks are the children of the element
  // that holds most of the page (the body, or the wrapper a page puts its
  // content in). The rules are a sheet the document adopts: never
  // serialised, and no change of the document.
  const kLazyLength = 1000000, kRevealMin = 400, kRevealFirst = 200, kRevealMaxStep = 4000;
  let lazy = null, lazyOn = false, holder = '', shown = Infinity, reveals = 0;
  function lazyRules() {
    let css = lazyOn && holder ? holder + ' > * { content-visibility: auto; contain-intrinsic-size: auto 2em; }' : '';
    if (holder && shown !== Infinity) css += holder + ' > :nth-child(n+' + (shown + 1) + ') { display: none !important; }';
    return css;
  }
  function lazySheet() {
    if (!lazy) lazy = new CSSStyleSheet();
    return lazy;
  }
  // A selector of the element that holds the page's blocks: from the body
  // down into the child that holds most elements, while one child holds
  // nearly all of them.
  function blockHolder() {
    let el = document.body, path = 'body';
    if (!el) return { path: '', count: 0 };
    for (let depth = 0; depth < 8 && el.childElementCount < kRevealMin; ++depth) {
      const total = el.getElementsByTagName('*').length;
      let best = null, bestCount = -1, index = 0, bestIndex = 0;
      for (let c = el.firstElementChild; c; c = c.nextElementSibling) {
        ++index;
        const n = c.getElementsByTagName('*').length;
        if (n > bestCount) { best = c; bestCount = n; bestIndex = index; }
      }
      if (!best || bestCount < total * 0.8) break;
      el = best;
      path += ' > :nth-child(' + bestIndex + ')';
    }
    return { path: path, count: el.childElementCount };
  }
  // The slices start once the window has sent no command for kRevealPause
  // ms (its first commands after an open, a grid edit among them, answer
  // right after the first frame instead of behind the slices' frames), at
  // the latest kRevealWait ms after the open.
  // (Timers do not run in this world of a page without scripts; frames do.)
  const kRevealPause = 200, kRevealWait = 1000;
  let revealWaiting = false, revealAt = 0, revealBy = 0;
  function revealLater() {
    if (revealWaiting) revealAt = Math.min(performance.now() + kRevealPause, revealBy);
  }
  function startReveal() {
    const run = ++reveals;
    revealWaiting = false;
    const h = blockHolder();
    holder = h.path;
    lazyOn = lazyOn && holder !== '';
    shown = h.count > kRevealMin ? kRevealFirst : Infinity;
    lazySheet().replaceSync(lazyRules());
    if (shown === Infinity) return;
    const maxStep = Math.max(kRevealMaxStep, Math.ceil(h.count / 8));
    let step = kRevealFirst;
    const next = () => {
      if (run !== reveals || shown === Infinity) return;
      const el = holder ? document.querySelector(holder) : null;
      step = Math.min(step * 2, maxStep);
      shown = el && shown + step < el.childElementCount ? shown + step : Infinity;
      lazySheet().replaceSync(lazyRules());
      if (shown !== Infinity) requestAnimationFrame(next);
    };
    const wait = () => {
      if (run !== reveals) return;
      if (performance.now() < revealAt) { requestAnimationFrame(wait); return; }
      revealWaiting = false;
      next();
    };
    revealWaiting = true;
    revealAt = performance.now() + kRevealPause;
    revealBy = performance.now() + kRevealWait;
    requestAnimationFrame(wait);
  }
  let crcTable = null;
  function crc32(s) {
    if (!crcTable) {
      crcTable = new Int32Array(256);
      for (let i = 0; i < 256; i++) {
        let c = i;
        for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
        crcTable[i] = c;
      }
    }
    const b = new TextEncoder().encode(s);
    let c = -1;
    for (let i = 0; i < b.length; i++) c = crcTable[(c ^ b[i]) & 0xFF] ^ (c >>> 8);
    return (c ^ -1) >>> 0;
  }
  const ops = {
    // Parses the page, takes the baseline, sets or removes its generator
    // meta, sends the elements ahead (the window fills its grids while the
    // page is serialised here) and answers the serialisation, in one task,
    // before the browser lays the new page out.
    load(text, generator) {
      const doc = new DOMParser().parseFromString(text, 'text/html');
      const root = document.adoptNode(doc.documentElement);
      if (document.documentElement) document.replaceChild(root, document.documentElement);
      else document.appendChild(root);
      document.designMode = 'on';
      lazyOn = text.length > kLazyLength;
      startReveal();
      document.adoptedStyleSheets = sheet && sheetText ? [lazySheet(), sheet] : [lazySheet()];
      if (!htmlElement()) { base = null; return { outer: null }; }
      const listing = scan(true);
      setBaseline(listing);
      // The generator step changes at most the one meta it finds; its row
      // follows it, and a meta it adds is listed by a new pass.
      const gen = generatorMeta(), had = gen ? attr(gen, 'content') : null;
      ops.setMeta('GENERATOR', generator);
      let rows = listing.rows;
      if (gen && !gen.isConnected) rows = rows.filter(r => r[0] !== gen[idKey]);
      else if (gen && attr(gen, 'content') !== had) {
        const row = rows.find(r => r[0] === gen[idKey]);
        if (row) row[4] = attr(gen, 'content');
      } else if (!gen && generator) rows = null;
      bridge.Listed(current, rows ? JSON.stringify(rows) : ops.elements());
      return { outer: ops.outer() };
    },
    // Takes the document down ahead of a "load": the page does it while the
    // window is still sending the new text.
    clear() {
      const h = document.documentElement;
      if (h && h.firstChild) document.replaceChild(document.createElement('html'), h);
      return true;
    },
    outer() { const h = htmlElement(); return h ? h.outerHTML : null; },
    crc() { const h = htmlElement(); return h ? crc32(h.outerHTML) : null; },
    // <meta charset=x> is listed as the content-type it declares.
    metas() {
      const out = [];
      for (const m of metas()) {
        const cs = attr(m, 'charset').trim();
        if (cs) out.push(['content-type', 'charset=' + cs]);
        out.push([attr(m, 'http-equiv'), attr(m, 'content')]);
      }
      return out;
    },
    baseline() { return htmlElement() ? takeBaseline() : false; },
    // The changed, added and removed elements since the baseline, when only
    // grid writes changed the document ({clean: false} otherwise).
    changes() {
      if (observer && observer.takeRecords().length) dirty = true;
      if (!base || dirty) return { clean: false };
      const out = [], seen = new Set(), head = firstHead();
      for (const [n, c] of classified()) {
        const id = idOf(n), b = base.map.get(id), now = stateOf(n, c);
        seen.add(id);
        if (!b) out.push({ what: 'added', cls: c, tag: tagOf(n), after: now, inHead: n.parentNode === head });
        else if (b.cls !== c) return { clean: false };
        else if (!sameState(b.state, now))
          out.push({ what: 'changed', cls: c, tag: b.tag, ord: b.ord, before: b.state, after: now });
      }
      for (const [id, b] of base.map)
        if (!seen.has(id)) out.push({ what: 'removed', cls: b.cls, tag: b.tag, ord: b.ord, before: b.state });
      return { clean: true, counts: base.counts, changes: out };
    },
    setMeta(name, value) { return gridWrite(() => ops.setMetaNow(name, value)); },
    write(op) { return gridWrite(() => ops.writeNow(op)); },
    setMetaNow(name, value) {
      const m = metaNamed(name);
      if (m) { if (value) m.setAttribute('content', value); else m.remove(); return true; }
      if (!value) return true;
      const head = firstHead();
      if (!head) return false;
      const e = document.createElement('meta');
      head.appendChild(e);
      e.setAttribute('name', name);
      e.setAttribute('content', value);
      return true;
    },
    // The elements in document order, then the comments in document order:
    // each grid takes one kind, so only the order within a kind counts
    // (the title row takes the last of TITLE and a META named "title").
    elements() { return JSON.stringify(scan(true).rows); },
    writeNow(op) {
      if (op.what === 'title') { document.title = op.value; return 'ok'; }
      if (op.what === 'create') {
        const head = firstHead();
        if (!head) return 'error';
        const e = document.createElement('meta');
        e.setAttribute('content', op.value);
        e.setAttribute('name', op.metaName);
        head.appendChild(e);
        return 'ok';
      }
      const n = nodeOf(op.id, op.tag);
      if (!n) return 'stale';
      if (op.what === 'link') {
        n.setAttribute('href', op.value);
        if (op.writeText) n.innerHTML = op.text;
        return 'ok';
      }
      if (op.prop === 'text') n.data = op.value;
      else if (op.prop === 'innerText') n.innerText = op.value;
      else n.setAttribute(op.prop, op.value);
      return 'ok';
    },
    setBody(html) { if (!document.body) return false; document.body.innerHTML = html; return true; },
    query(name) { try { return String(document.queryCommandValue(name)); } catch (e) { return ''; } },
    exec(name, value) { return document.execCommand(name, false, value === undefined ? null : value); },
    state() {
      const st = c => { try { return document.queryCommandState(c); } catch (e) { return false; } };
      const en = c => { try { return document.queryCommandEnabled(c); } catch (e) { return false; } };
      const flags = c => 1 | (en(c) ? 2 : 0) | (st(c) ? 4 : 0);
      return { bold: ops.query('bold'), italic: ops.query('italic'), underline: ops.query('underline'),
               ol: flags('insertOrderedList'), ul: flags('insertUnorderedList'),
               right: ops.query('justifyRight'), center: ops.query('justifyCenter'),
               fontName: ops.query('fontName'), fontSize: ops.query('fontSize'),
               block: ops.query('formatBlock'), blockEnabled: en('formatBlock') };
    },
    // Every tool-bar refresh sends the options: a sheet adopted again, or
    // its rules replaced, restyles the whole page, so only a change does.
    view(details, borders) {
      const css = (borders ? 'table,td,th,div{outline:1px dotted #999}' : '') +
                  (details ? 'p::after{content:"\\00b6";color:#999} br::after{content:"\\21b5";color:#999}' : '');
      const adopted = sheet !== null && document.adoptedStyleSheets.includes(sheet);
      if (adopted ? sheetText === css : css === '') return true;
      if (!sheet) sheet = new CSSStyleSheet();
      sheet.replaceSync(css);
      sheetText = css;
      if (!adopted) document.adoptedStyleSheets = [lazySheet(), sheet];
      return true;
    },
    // The serialisation of a copy of the page with M1 and M2 around the
    // selection (the caret's element when nothing is selected); the page
    // itself is never touched.
    marked(m1, m2) {
      const sel = document.getSelection(), root = htmlElement();
      if (!sel || sel.rangeCount === 0 || !root) return null;
      let r = sel.getRangeAt(0);
      if (r.collapsed) {
        const c = r.startContainer, el = c.nodeType === 1 ? c : c.parentElement;
        if (!el) return null;
        r = document.createRange();
        r.selectNodeContents(el);
      }
      const copy = root.cloneNode(true);
      const path = n => { const p = []; for (; n && n !== root; n = n.parentNode) p.unshift(Array.prototype.indexOf.call(n.parentNode.childNodes, n)); return n === root ? p : null; };
      const at = p => p.reduce((n, i) => n.childNodes[i], copy);
      const put = (n, off, text) => {
        if (n.nodeType === 3) n.insertData(off, text);
        else n.insertBefore(document.createTextNode(text), n.childNodes[off] || null);
      };
      const sp = path(r.startContainer), ep = path(r.endContainer);
      if (!sp || !ep) return null;
      const s = at(sp), e = at(ep);
      put(e, r.endOffset, m2);
      put(s, r.startOffset, m1);
      return copy.outerHTML;
    }
  };
  function hook() {
    new QWebChannel(qt.webChannelTransport, function (channel) {
      bridge = channel.objects.zbEditor;
      bridge.Command.connect(function (id, name, args) {
        let result = null;
        current = id;
        try { const f = ops[name]; result = f ? f.apply(null, args) : null; } catch (e) { result = { error: String(e) }; }
        bridge.Reply(id, result === undefined ? null : result);
        revealLater();
      });
      for (const ev of ['click', 'keyup']) document.addEventListener(ev, () => bridge.Event(ev), true);
      window.addEventListener('focus', () => bridge.Event('focus'), true);
      bridge.Ready();
    });
  }
  hook();
})();
)JS";

// The page's half of the web channel, which Qt ships as a resource; it defines the QWebChannel
// class that hook creates as soon as the bridge script runs. If the resource cannot be read the
// text is empty, the bridge script fails at that class, Ready is not called and a pending text
// stays pending.
QString channelScript()
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// Called by the script at the end of hook, after it has connected to Command, so a command sent
// from here on finds a listener. It comes again for a page that setHtml brings up, but not after a
// load operation, which exchanges the root element inside the same document.
void TPageBridge::Ready()
{
    Q_EMIT ReadyReceived();
}

// Id is the number the command carried. Result is what the operation returned, null for a name the
// script does not know, or a map with the key error when the operation threw. No case is singled
// out here, so the callback has to tell them apart.
void TPageBridge::Reply(int Id, const QVariant &Result)
{
    Q_EMIT ReplyReceived(Id, Result);
}

// The load operation calls this in the middle of its run, ahead of its Reply and with the same Id.
void TPageBridge::Listed(int Id, const QString &Elements)
{
    Q_EMIT ListedReceived(Id, Elements);
}

void TPageBridge::Event(const QString &Name)
{
    Q_EMIT EventReceived(Name);
}

TVisualEditor::TVisualEditor(QWidget *Parent) : QWidget(Parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_profile = new QWebEngineProfile(this); // off the record: nothing stored
    m_view = new QWebEngineView(this);
    m_view->setObjectName(QStringLiteral("DHTML"));
    m_page = new QWebEnginePage(m_profile, m_view);
    QWebEngineSettings *s = m_page->settings();
    // This turns off the scripts of the page being edited, which belong to the main world. The
    // bridge script lives in the application world and keeps running, so the document can be
    // edited without being rewritten by its own code.
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    m_view->setPage(m_page);
    layout->addWidget(m_view);

    m_bridge = new TPageBridge(this);
    m_channel = new QWebChannel(this);
    // The script looks the bridge up under this very name in channel.objects, so the two must
    // change together.
    m_channel->registerObject(QStringLiteral("zbEditor"), m_bridge);
    // The transport object is put into this world, so the script below needs the same world id; in
    // another one qt.webChannelTransport would be undefined.
    m_page->setWebChannel(m_channel, QWebEngineScript::ApplicationWorld);
    QWebEngineScript script;
    script.setName(QStringLiteral("zbEditorBridge"));
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    // Ready is answered by a load that replaces the root element, which must not happen while the
    // parser is still adding to the old one. The script runs anew for each document the page
    // loads.
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setRunsOnSubFrames(false);
    // The channel's class has to come first in the joined source, because hook uses it while the
    // second part is still running.
    script.setSourceCode(channelScript() + QLatin1String(kBridgeScript));
    m_page->scripts().insert(script);

    // Queued: the web channel delivers one message at a time, so nothing that
    // waits for the page may run inside its delivery.
    connect(m_bridge, &TPageBridge::ReadyReceived, this, &TVisualEditor::bridgeReady, Qt::QueuedConnection);
    // The callback is removed before it runs, so it runs at most once and may itself send commands
    // or start a load. A number that is no longer in m_waiting, because LoadText has answered it
    // already, gives an empty function, and the late reply is dropped.
    connect(m_bridge, &TPageBridge::ReplyReceived, this, [this](int Id, const QVariant &Result) {
        auto done = m_waiting.take(Id);
        if (done)
            done(Result);
    }, Qt::QueuedConnection);
    // This connection and the one for replies are queued to the same receiver, so the list, sent
    // first, is also handled first, and m_loadedElements is filled by the time the load's callback
    // looks at it.
    connect(m_bridge, &TPageBridge::ListedReceived, this, [this](int Id, const QString &Elements) {
        if (Id != m_loadId || !m_waiting.contains(Id))
            return; // a load that a newer one replaced
        m_loadedElements = Elements;
        Q_EMIT DocumentListed(Elements);
    }, Qt::QueuedConnection);
    connect(m_bridge, &TPageBridge::EventReceived, this, [this](const QString &Name) {
        if (Name == u"click")
            Q_EMIT Clicked();
        else if (Name == u"keyup")
            Q_EMIT KeyReleased();
        else if (Name == u"focus")
            Q_EMIT Entered();
    }, Qt::QueuedConnection);
    // Success needs no action, as the text can go out only after Ready. After a failed load Ready
    // cannot be counted on, so the pending text is dropped and whoever waits for the document is
    // told with a failed DocumentComplete.
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool Ok) {
        if (!Ok && m_hasPending) {
            m_hasPending = false;
            m_pending.clear();
            Q_EMIT DocumentComplete(false, {});
        }
    });
}

// The profile is an earlier child of this widget than the view, and children are deleted in the
// order they were added. Left to that order, the profile would be destroyed while the page still
// uses it.
TVisualEditor::~TVisualEditor()
{
    // The page goes before its profile.
    m_view->setPage(nullptr);
    delete m_page;
    m_page = nullptr;
}

QWebEnginePage *TVisualEditor::Page() const
{
    return m_page;
}

// Shows another document, either in the page already there or through a new shell page. The quick
// way needs a ready bridge, the same base for relative links and the same doctype, as base and
// doctype belong to the document object and the load operation replaces only the root element
// below it.
void TVisualEditor::LoadText(const QString &Text, const QUrl &Base, const QString &Prolog, const QString &Generator)
{
    m_generator = Generator;
    // Answers still awaited belong to the document being replaced.
    const auto waiting = std::exchange(m_waiting, {});
    // An empty QVariant stands for no answer: it makes a waiting Call return and an unfinished
    // load report failure. The map is emptied before the loop, so commands that the callbacks send
    // go into the new map and do not disturb the one being walked.
    for (const auto &done : waiting)
        done(QVariant());
    // A prolog without a doctype counts as empty, so one that holds just a comment matches a
    // document with no prolog. The later comparison is on the text as written: a doctype in lower
    // case after the same one in capitals takes the way through a new page.
    const QString doctype = Prolog.contains(u"<!doctype", Qt::CaseInsensitive) ? Prolog.trimmed() : QString();
    // The same base and rendering mode: the page that is there takes the
    // new document (a new page would first tear the old one down).
    if (m_ready && Base == m_base && doctype == m_doctype) {
        m_hasPending = false;
        m_pending.clear();
        loadPending(Text, true);
        return;
    }
    // The text, base and doctype are noted and m_ready is cleared before setHtml starts, so
    // commands sent meanwhile get an empty answer and do not go to a page that is being replaced.
    m_pending = Text;
    m_hasPending = true;
    m_base = Base;
    m_doctype = doctype;
    m_ready = false;
    // Only an empty shell with the right doctype and base goes this way; the text follows over the
    // channel after Ready. setHtml limits its content to 2 MB, a bound the edited text therefore
    // does not meet.
    m_page->setHtml(doctype + QStringLiteral("<html><head></head><body></body></html>"), Base);
}

// Puts a new text into the page and keeps its base and doctype. Unlike LoadText it leaves awaited
// answers in place. Before Ready the text replaces an older pending one, so the last of several
// calls is the one loaded, with the last generator.
void TVisualEditor::ReloadText(const QString &Text, const QString &Generator)
{
    m_generator = Generator;
    if (!m_ready) {
        m_pending = Text;
        m_hasPending = true;
        return;
    }
    loadPending(Text, false);
}

// m_ready must be set first, since CallAsync turns commands away without it. A Ready with nothing
// pending just opens the way for commands. The text is moved out of m_pending, so no second copy
// of a large page stays behind, and no clear is asked for, because the shell is empty anyway.
void TVisualEditor::bridgeReady()
{
    m_ready = true;
    if (!m_hasPending)
        return;
    m_hasPending = false;
    loadPending(std::exchange(m_pending, QString()), false);
}

void TVisualEditor::loadPending(const QString &Text, bool Clear)
{
    // The page takes the old document down while the text is on its way (a
    // new page; the source view's reload keeps the page shown meanwhile).
    if (Clear)
        CallAsync(QStringLiteral("clear"), {}, nullptr);
    // The id CallAsync gives this command.
    const int id = m_nextId + 1;
    // Set before the command goes out, so that the list slot recognises its number. With m_nextId
    // at 5, the clear takes 6 and the load 7; the number is therefore worked out after the clear,
    // and no other command may be sent between that and the load.
    m_loadId = id;
    // The null string means that no list has come yet. A page without a single listed element
    // still sends the text of an empty array, which is not null, and so loads successfully.
    m_loadedElements = QString();
    // The arguments become text and generator of the script's load operation, in this order. The
    // callback also runs with an empty QVariant when LoadText abandons the load; the map then has
    // no outer and the load counts as failed.
    CallAsync(QStringLiteral("load"), {Text, m_generator}, [this, id](const QVariant &R) {
        QVariantMap page = R.toMap();
        QString elements;
        // An older load must leave the state of a newer one alone. If ReloadText sends 5 and then
        // 6 before anything of 5 has come back, the list of 5 is ignored and its reply finds
        // m_loadId at 6, so 5 reports false and 6 takes the elements.
        if (id == m_loadId) {
            elements = std::exchange(m_loadedElements, QString());
            m_loadId = 0;
        }
        // No elements came first: the page has no HTML element, or a newer
        // load replaced this one.
        const bool ok = !elements.isNull() && !page.value(QStringLiteral("outer")).isNull();
        // The receiver gets the serialisation and the elements of the same state of the page in
        // one map.
        if (ok)
            page.insert(QStringLiteral("elements"), elements);
        Q_EMIT DocumentComplete(ok, page);
    });
}

// Sends one command and returns without waiting. Done gets an empty QVariant at once when the page
// is not ready; otherwise it runs from the reply slot or from LoadText. A command that the page
// does not answer stays in m_waiting until the next LoadText, even when the Call that sent it has
// timed out.
void TVisualEditor::CallAsync(const QString &Name, const QVariantList &Args, std::function<void(const QVariant &)> Done)
{
    if (!m_ready) {
        if (Done)
            Done(QVariant());
        return;
    }
    const int id = ++m_nextId;
    // Stored before the signal goes out, so the entry is there whenever the reply comes. A missing
    // Done becomes a function that does nothing, because LoadText calls the entries without a test
    // and an empty std::function would throw.
    m_waiting.insert(id, Done ? std::move(Done) : [](const QVariant &) {});
    Q_EMIT m_bridge->Command(id, Name, Args);
}

// Sends a command and waits for its answer in a nested event loop. An invalid QVariant comes back
// when the page is not ready, when TimeoutMs runs out and when LoadText replaces the document
// meanwhile; the caller cannot tell these apart. Other queued slots run during the wait and may
// change the editor's state, so a caller must not rely on what it read before.
QVariant TVisualEditor::Call(const QString &Name, const QVariantList &Args, int TimeoutMs)
{
    if (!m_ready)
        return QVariant();
    // Shared with the callback, which can outlive this call: after a timeout it stays in
    // m_waiting, and a late reply then writes into this pair and not into a stack frame that is
    // gone. The guard below turns null with the loop for the same reason.
    auto result = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QPointer<QEventLoop> guard(&loop);
    CallAsync(Name, Args, [result, guard](const QVariant &R) {
        result->first = true;
        result->second = R;
        if (guard)
            guard->quit();
    });
    // A quit before the loop runs would be lost, since exec starts afresh, and an answer already
    // given would then cost the whole timeout. The flag is needed because the answer itself may be
    // an empty QVariant.
    if (!result->first) {
        timer.start(TimeoutMs);
        Wait(loop);
    }
    return result->second;
}

// User input stays queued until the wait ends, so a key or click does not start another command
// halfway through this one. Queued signals and timers are still handled, which the reply slot and
// the timeout both need to end the loop.
void TVisualEditor::Wait(QEventLoop &Loop)
{
    // Woken before it waits (execNested): when the handler that waits is a
    // queued one (a page event, a timer, a close asked for by the host), the
    // page's answer and the browser engine's own work may be queued behind
    // it already, and the engine posts no more work while its last is still
    // queued.
    zb::platform::execNested(Loop, QEventLoop::ExcludeUserInputEvents);
}
