// The script layer every page starts with (document, window, location, timers).
#include "platform/web/WebPrelude.h"

namespace lumo::platform::web {

// The text needs a global __native object when it runs, and it sets up entry points for the native
// side. __lumo_boot must come first, since it hangs the parsed tree under the document that the
// others walk. __lumo_pageScripts then lists the scripts of that tree in document order, with
// addresses resolved, and __lumo_loaded fires DOMContentLoaded before load. __lumo_snapshot gives
// each link, button and field its id attribute or "e" and a number, so an element numbered 12
// without an id is "e12"; __lumo_tap and __lumo_type accept that key or the visible label.
const char* webPrelude() {
  // A script element runs once, when it enters the document, guarded by its _started flag. Those
  // built from parsed markup have the flag set already, so boot does not run the page's scripts
  // twice and innerHTML runs none. Boot also attaches its tree without insertBefore, so iframes in
  // it do not navigate, while one added later does; exec depends on that. Timers keep their
  // functions here and pass only ids to the native side; a repeating one is set again before its
  // function runs, so the function can still clear it. The script must not contain the sequence
  // that closes this raw string.
  return R"JS(
// The document, window and location a page's scripts see. Loaded into every page before the
// page's own scripts; talks to the native side through __native.
(function (g) {
  var N = g.__native;
  var autoIds = 0;
  var timers = {};
  var nextTimer = 1;
  var blockTags = {address:1, article:1, aside:1, blockquote:1, br:1, dd:1, div:1, dl:1, dt:1, fieldset:1,
    footer:1, form:1, h1:1, h2:1, h3:1, h4:1, h5:1, h6:1, header:1, hr:1, li:1, main:1, nav:1, ol:1, p:1,
    pre:1, section:1, table:1, tr:1, ul:1, body:1, html:1, option:1, label:1, tbody:1, thead:1};
  var skipTags = {script:1, style:1, head:1, template:1, noscript:1, title:1, meta:1, link:1};
  var voidTags = {area:1, base:1, br:1, col:1, embed:1, hr:1, img:1, input:1, link:1, meta:1, source:1};

  function Event(type, opts) {
    this.type = String(type);
    this.bubbles = !!(opts && opts.bubbles);
    this.defaultPrevented = false;
    this.target = null;
    this.currentTarget = null;
    this._stop = false;
  }
  Event.prototype.preventDefault = function () { this.defaultPrevented = true; };
  Event.prototype.stopPropagation = function () { this._stop = true; };
  g.Event = Event;

  function handlerOf(node, type) {
    var h = node['on' + type];
    if (typeof h === 'function') return h;
    if (node._attrHandlers && node._attrHandlers[type]) return node._attrHandlers[type];
    var code = node.getAttribute ? node.getAttribute('on' + type) : null;
    if (code === null || code === undefined) return null;
    var f = null;
    try { f = new Function('event', code); } catch (e) { f = null; }
    if (!node._attrHandlers) node._attrHandlers = {};
    node._attrHandlers[type] = f;
    return f;
  }

  var EventTargetProto = {
    addEventListener: function (t, f) {
      if (typeof f !== 'function') return;
      if (!this._l) this._l = {};
      (this._l[t] = this._l[t] || []).push(f);
    },
    removeEventListener: function (t, f) {
      var a = this._l && this._l[t];
      if (!a) return;
      var i = a.indexOf(f);
      if (i >= 0) a.splice(i, 1);
    },
    _fire: function (ev) {
      ev.currentTarget = this;
      var h = handlerOf(this, ev.type);
      if (h) {
        try { if (h.call(this, ev) === false) ev.preventDefault(); } catch (e) { N.scriptError(String(e)); }
      }
      var a = this._l && this._l[ev.type];
      if (a) {
        a = a.slice();
        for (var i = 0; i < a.length; ++i) {
          try { a[i].call(this, ev); } catch (e2) { N.scriptError(String(e2)); }
        }
      }
    },
    dispatchEvent: function (ev) {
      ev.target = this;
      var n = this;
      while (n && !ev._stop) {
        n._fire(ev);
        if (!ev.bubbles) break;
        n = n === g.document ? null : n.parentNode;
      }
      return !ev.defaultPrevented;
    }
  };

  function Node() {}
  Node.prototype = Object.create(EventTargetProto);
  Node.ELEMENT_NODE = 1;
  Node.TEXT_NODE = 3;
  Node.DOCUMENT_NODE = 9;
  g.Node = Node;

  function isConnected(n) {
    while (n) {
      if (n === g.document) return true;
      n = n.parentNode;
    }
    return false;
  }

  function each(n, f) {
    f(n);
    var c = n.childNodes ? n.childNodes.slice() : [];
    for (var i = 0; i < c.length; ++i) each(c[i], f);
  }

  // What happens when nodes enter the document: new scripts run, frames load their address.
  function connected(root) {
    each(root, function (n) {
      if (n.nodeType !== 1) return;
      if (n.localName === 'script' && !n._started) {
        n._started = true;
        var src = n.getAttribute('src');
        if (src) N.fetchScript(N.resolve(src));
        else N.runScript(n.textContent);
      } else if (n.localName === 'iframe') {
        var s = n.getAttribute('src');
        if (s) N.navigate(N.resolve(s), 'iframe', 'GET', '');
      }
    });
  }

  Object.defineProperty(Node.prototype, 'firstChild', {get: function () { return this.childNodes[0] || null; }});
  Object.defineProperty(Node.prototype, 'lastChild', {get: function () {
    return this.childNodes[this.childNodes.length - 1] || null; }});
  Object.defineProperty(Node.prototype, 'nextSibling', {get: function () {
    var p = this.parentNode; if (!p) return null;
    return p.childNodes[p.childNodes.indexOf(this) + 1] || null; }});
  Object.defineProperty(Node.prototype, 'previousSibling', {get: function () {
    var p = this.parentNode; if (!p) return null;
    var i = p.childNodes.indexOf(this); return i > 0 ? p.childNodes[i - 1] : null; }});
  Object.defineProperty(Node.prototype, 'ownerDocument', {get: function () { return g.document; }});
  Object.defineProperty(Node.prototype, 'isConnected', {get: function () { return isConnected(this); }});

  Node.prototype.appendChild = function (c) { return this.insertBefore(c, null); };
  Node.prototype.insertBefore = function (c, ref) {
    if (!c || !c.nodeType || c === this) throw new Error('HierarchyRequestError');
    for (var p = this; p; p = p.parentNode) if (p === c) throw new Error('HierarchyRequestError');
    if (c.parentNode) c.parentNode.removeChild(c);
    var i = ref ? this.childNodes.indexOf(ref) : -1;
    if (i < 0) this.childNodes.push(c); else this.childNodes.splice(i, 0, c);
    c.parentNode = this;
    if (isConnected(this)) connected(c);
    return c;
  };
  Node.prototype.removeChild = function (c) {
    var i = this.childNodes.indexOf(c);
    if (i < 0) throw new Error('NotFoundError');
    this.childNodes.splice(i, 1);
    c.parentNode = null;
    return c;
  };
  Node.prototype.replaceChild = function (n, old) {
    this.insertBefore(n, old);
    return this.removeChild(old);
  };
  Node.prototype.remove = function () { if (this.parentNode) this.parentNode.removeChild(this); };
  Node.prototype.hasChildNodes = function () { return this.childNodes.length > 0; };
  Node.prototype.contains = function (n) {
    for (; n; n = n.parentNode) if (n === this) return true;
    return false;
  };
  Object.defineProperty(Node.prototype, 'textContent', {
    get: function () {
      if (this.nodeType === 3) return this.data;
      var s = '';
      for (var i = 0; i < this.childNodes.length; ++i) s += this.childNodes[i].textContent;
      return s;
    },
    set: function (v) {
      if (this.nodeType === 3) { this.data = String(v); return; }
      for (var i = 0; i < this.childNodes.length; ++i) this.childNodes[i].parentNode = null;
      this.childNodes = [];
      if (v !== null && v !== undefined && String(v) !== '') this.appendChild(new Text(String(v)));
    }
  });

  function Text(data) {
    this.nodeType = 3;
    this.nodeName = '#text';
    this.childNodes = [];
    this.parentNode = null;
    this.data = data;
  }
  Text.prototype = Object.create(Node.prototype);
  Object.defineProperty(Text.prototype, 'nodeValue', {
    get: function () { return this.data; }, set: function (v) { this.data = String(v); }});

  function parseStyle(el, text) {
    var st = el.style;
    var parts = String(text || '').split(';');
    for (var i = 0; i < parts.length; ++i) {
      var kv = parts[i].split(':');
      if (kv.length < 2) continue;
      var k = kv[0].replace(/^\s+|\s+$/g, '').toLowerCase().replace(/-([a-z])/g, function (m, c) { return c.toUpperCase(); });
      if (k) st[k] = kv.slice(1).join(':').replace(/^\s+|\s+$/g, '');
    }
  }

  function Element(tag) {
    this.nodeType = 1;
    this.localName = String(tag).toLowerCase();
    this.tagName = this.localName.toUpperCase();
    this.nodeName = this.tagName;
    this.childNodes = [];
    this.parentNode = null;
    this._a = {};
    this.style = {display: ''};
    this._auto = ++autoIds;
  }
  Element.prototype = Object.create(Node.prototype);
  g.Element = Element;
  g.HTMLElement = Element;

  Element.prototype.getAttribute = function (n) {
    n = String(n).toLowerCase();
    return Object.prototype.hasOwnProperty.call(this._a, n) ? this._a[n] : null;
  };
  Element.prototype.hasAttribute = function (n) { return this.getAttribute(n) !== null; };
  Element.prototype.setAttribute = function (n, v) {
    n = String(n).toLowerCase();
    v = String(v);
    this._a[n] = v;
    if (n === 'style') parseStyle(this, v);
    if (this._attrHandlers && n.indexOf('on') === 0) delete this._attrHandlers[n.substring(2)];
    if (n === 'src' && this.localName === 'iframe' && isConnected(this)) N.navigate(N.resolve(v), 'iframe', 'GET', '');
  };
  Element.prototype.removeAttribute = function (n) { delete this._a[String(n).toLowerCase()]; };

  function reflect(name, attr) {
    Object.defineProperty(Element.prototype, name, {
      get: function () { var v = this.getAttribute(attr); return v === null ? '' : v; },
      set: function (v) { this.setAttribute(attr, v); }
    });
  }
  reflect('id', 'id');
  reflect('className', 'class');
  reflect('name', 'name');
  reflect('src', 'src');
  reflect('action', 'action');
  reflect('method', 'method');
  reflect('placeholder', 'placeholder');
  Object.defineProperty(Element.prototype, 'type', {
    get: function () {
      var v = this.getAttribute('type');
      if (this.localName === 'button') return v ? v.toLowerCase() : 'submit';
      if (this.localName === 'input') return v ? v.toLowerCase() : 'text';
      return v === null ? '' : v;
    },
    set: function (v) { this.setAttribute('type', v); }
  });
  Object.defineProperty(Element.prototype, 'href', {
    get: function () { var v = this.getAttribute('href'); return v === null ? '' : N.resolve(v); },
    set: function (v) { this.setAttribute('href', v); }
  });
  Object.defineProperty(Element.prototype, 'value', {
    get: function () {
      if (this._value !== undefined) return this._value;
      if (this.localName === 'textarea') return this.textContent;
      if (this.localName === 'select') {
        var opts = this.getElementsByTagName('option');
        for (var i = 0; i < opts.length; ++i) if (opts[i].hasAttribute('selected')) return opts[i].value;
        return opts.length ? opts[0].value : '';
      }
      if (this.localName === 'option') {
        var v = this.getAttribute('value');
        return v === null ? this.textContent : v;
      }
      var a = this.getAttribute('value');
      return a === null ? '' : a;
    },
    set: function (v) { this._value = String(v); }
  });
  Object.defineProperty(Element.prototype, 'checked', {
    get: function () { return this._checked !== undefined ? this._checked : this.hasAttribute('checked'); },
    set: function (v) { this._checked = !!v; }
  });
  Object.defineProperty(Element.prototype, 'disabled', {
    get: function () { return this.hasAttribute('disabled'); },
    set: function (v) { if (v) this.setAttribute('disabled', ''); else this.removeAttribute('disabled'); }
  });
  Object.defineProperty(Element.prototype, 'children', {get: function () {
    return this.childNodes.filter(function (c) { return c.nodeType === 1; }); }});
  Object.defineProperty(Element.prototype, 'innerText', {
    get: function () { return this.textContent; }, set: function (v) { this.textContent = v; }});
  Object.defineProperty(Element.prototype, 'text', {
    get: function () { return this.textContent; }, set: function (v) { this.textContent = v; }});
  Object.defineProperty(Element.prototype, 'form', {get: function () {
    for (var p = this.parentNode; p; p = p.parentNode) if (p.localName === 'form') return p;
    return null; }});
  Object.defineProperty(Element.prototype, 'innerHTML', {
    get: function () {
      var s = '';
      for (var i = 0; i < this.childNodes.length; ++i) s += serialise(this.childNodes[i]);
      return s;
    },
    set: function (html) {
      this.textContent = '';
      var nodes = build(JSON.parse(N.parseFragment(String(html))), true);
      for (var i = 0; i < nodes.length; ++i) this.appendChild(nodes[i]);
    }
  });
  Object.defineProperty(Element.prototype, 'outerHTML', {get: function () { return serialise(this); }});

  function escapeText(s) { return String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;'); }
  function serialise(n) {
    if (n.nodeType === 3) return escapeText(n.data);
    var s = '<' + n.localName;
    for (var k in n._a) s += ' ' + k + '="' + escapeText(n._a[k]).replace(/"/g, '&quot;') + '"';
    s += '>';
    if (voidTags[n.localName]) return s;
    for (var i = 0; i < n.childNodes.length; ++i) s += serialise(n.childNodes[i]);
    return s + '</' + n.localName + '>';
  }

  function collect(root, pred) {
    var out = [];
    each(root, function (n) { if (n !== root && n.nodeType === 1 && pred(n)) out.push(n); });
    return out;
  }
  function matcher(sel) {
    sel = String(sel).replace(/^\s+|\s+$/g, '');
    var m = /^([a-zA-Z0-9*]*)(?:#([\w-]+))?(?:\.([\w-]+))?(?:\[([\w-]+)(?:="?([^"\]]*)"?)?\])?$/.exec(sel);
    if (!m) return function () { return false; };
    return function (n) {
      if (m[1] && m[1] !== '*' && n.localName !== m[1].toLowerCase()) return false;
      if (m[2] && n.getAttribute('id') !== m[2]) return false;
      if (m[3] && (' ' + (n.getAttribute('class') || '') + ' ').indexOf(' ' + m[3] + ' ') < 0) return false;
      if (m[4] && (n.getAttribute(m[4]) === null || (m[5] !== undefined && n.getAttribute(m[4]) !== m[5]))) return false;
      return true;
    };
  }
  function selectAll(root, sel) {
    var out = [];
    var alts = String(sel).split(',');
    each(root, function (n) {
      if (n === root || n.nodeType !== 1) return;
      for (var i = 0; i < alts.length; ++i) {
        var parts = alts[i].replace(/^\s+|\s+$/g, '').split(/\s+/);
        if (!matcher(parts[parts.length - 1])(n)) continue;
        var ok = true, p = n.parentNode;
        for (var k = parts.length - 2; k >= 0 && ok; --k) {
          var mk = matcher(parts[k]);
          while (p && p !== root && !(p.nodeType === 1 && mk(p))) p = p.parentNode;
          if (!p || p === root) ok = false; else p = p.parentNode;
        }
        if (ok) { out.push(n); return; }
      }
    });
    return out;
  }
  var queries = {
    getElementsByTagName: function (t) {
      t = String(t).toLowerCase();
      return collect(this, function (n) { return t === '*' || n.localName === t; });
    },
    getElementsByClassName: function (c) {
      return collect(this, function (n) { return (' ' + (n.getAttribute('class') || '') + ' ').indexOf(' ' + c + ' ') >= 0; });
    },
    getElementsByName: function (v) { return collect(this, function (n) { return n.getAttribute('name') === v; }); },
    querySelectorAll: function (s) { return selectAll(this, s); },
    querySelector: function (s) { return selectAll(this, s)[0] || null; }
  };
  for (var q in queries) Element.prototype[q] = queries[q];

  Element.prototype.focus = function () {};
  Element.prototype.blur = function () {};
  Element.prototype.click = function () {
    if (this.disabled) return;
    if (this.localName === 'input' && (this.type === 'checkbox')) this.checked = !this.checked;
    if (this.localName === 'input' && this.type === 'radio') this.checked = true;
    var ev = new Event('click', {bubbles: true});
    if (!this.dispatchEvent(ev)) return;
    var a = this;
    while (a && a.localName !== 'a') a = a.parentNode;
    if (a && a.nodeType === 1 && a.hasAttribute('href')) {
      var href = a.getAttribute('href');
      if (/^\s*javascript:/i.test(href)) {
        try { (0, eval)(decodeURIComponent(href.replace(/^\s*javascript:/i, ''))); } catch (e) { N.scriptError(String(e)); }
      } else if (href.charAt(0) !== '#') {
        N.navigate(N.resolve(href), 'link', 'GET', '');
      }
      return;
    }
    var submits = (this.localName === 'button' && this.type === 'submit') ||
        (this.localName === 'input' && (this.type === 'submit' || this.type === 'image'));
    if (submits && this.form) this.form._submit(this, true);
  };
  function formEncode(s) { return encodeURIComponent(s).replace(/%20/g, '+'); }
  Element.prototype._submit = function (submitter, withEvent) {
    if (withEvent && !this.dispatchEvent(new Event('submit', {bubbles: true}))) return;
    var fields = [];
    each(this, function (n) {
      if (n.nodeType !== 1 || n.disabled) return;
      var name = n.getAttribute('name');
      if (!name) return;
      if (n.localName === 'input') {
        var t = n.type;
        if ((t === 'checkbox' || t === 'radio') && !n.checked) return;
        if ((t === 'submit' || t === 'button' || t === 'image' || t === 'reset') && n !== submitter) return;
        if (t === 'checkbox' || t === 'radio') { fields.push(formEncode(name) + '=' + formEncode(n.getAttribute('value') === null ? 'on' : n.value)); return; }
      } else if (n.localName === 'button') {
        if (n !== submitter) return;
      } else if (n.localName !== 'textarea' && n.localName !== 'select') {
        return;
      }
      fields.push(formEncode(name) + '=' + formEncode(n.value));
    });
    var body = fields.join('&');
    var action = N.resolve(this.getAttribute('action') || N.url());
    var method = (this.getAttribute('method') || 'get').toLowerCase() === 'post' ? 'POST' : 'GET';
    if (method === 'GET') {
      action = action.replace(/#.*$/, '').replace(/\?.*$/, '') + '?' + body;
      body = '';
    }
    N.navigate(action, 'form', method, body);
  };
  Element.prototype.submit = function () { this._submit(null, false); };
  Element.prototype.reset = function () {};

  // Builds nodes from the native tree; `parsed` scripts count as run already.
  function build(list, parsed) {
    var out = [];
    for (var i = 0; i < list.length; ++i) {
      var j = list[i];
      if (typeof j === 'string') { out.push(new Text(j)); continue; }
      var el = new Element(j.t);
      for (var k in j.a) el.setAttribute(k, j.a[k]);
      if (parsed && el.localName === 'script') el._started = true;
      var kids = build(j.c, parsed);
      for (var c = 0; c < kids.length; ++c) { kids[c].parentNode = el; el.childNodes.push(kids[c]); }
      out.push(el);
    }
    return out;
  }

  function Document() {
    this.nodeType = 9;
    this.nodeName = '#document';
    this.childNodes = [];
    this.parentNode = null;
    this.readyState = 'loading';
  }
  Document.prototype = Object.create(Node.prototype);
  for (var q2 in queries) Document.prototype[q2] = queries[q2];
  Document.prototype.createElement = function (t) { return new Element(t); };
  Document.prototype.createTextNode = function (t) { return new Text(String(t)); };
  Document.prototype.createEvent = function () { return new Event(''); };
  Document.prototype.getElementById = function (id) {
    var found = null;
    each(this, function (n) { if (!found && n.nodeType === 1 && n.getAttribute('id') === String(id)) found = n; });
    return found;
  };
  Document.prototype.write = function () {};
  Document.prototype.writeln = function () {};
  Object.defineProperty(Document.prototype, 'documentElement', {get: function () { return this.childNodes[0] || null; }});
  Object.defineProperty(Document.prototype, 'head', {get: function () { return this.getElementsByTagName('head')[0] || null; }});
  Object.defineProperty(Document.prototype, 'body', {get: function () { return this.getElementsByTagName('body')[0] || null; }});
  Object.defineProperty(Document.prototype, 'title', {
    get: function () {
      var t = this.getElementsByTagName('title')[0];
      return t ? t.textContent.replace(/\s+/g, ' ').replace(/^ | $/g, '') : '';
    },
    set: function (v) {
      var t = this.getElementsByTagName('title')[0];
      if (!t && this.head) t = this.head.appendChild(new Element('title'));
      if (t) t.textContent = v;
    }
  });
  Object.defineProperty(Document.prototype, 'cookie', {
    get: function () { return N.cookie(); }, set: function (v) { N.setCookie(String(v)); }});
  Object.defineProperty(Document.prototype, 'URL', {get: function () { return N.url(); }});
  Object.defineProperty(Document.prototype, 'location', {get: function () { return g.location; }});

  var location = {};
  function urlPart(re, index) {
    return function () { var m = re.exec(N.url()); return m && m[index] ? m[index] : ''; };
  }
  var urlRe = /^([a-zA-Z][\w+.-]*:)(?:\/\/([^\/?#]*))?([^?#]*)(\?[^#]*)?(#.*)?$/;
  Object.defineProperty(location, 'href', {
    get: function () { return N.url(); },
    set: function (v) { N.navigate(N.resolve(String(v)), 'location', 'GET', ''); }, enumerable: true});
  Object.defineProperty(location, 'protocol', {get: urlPart(urlRe, 1)});
  Object.defineProperty(location, 'host', {get: urlPart(urlRe, 2)});
  Object.defineProperty(location, 'hostname', {get: function () { return location.host.replace(/:\d+$/, ''); }});
  Object.defineProperty(location, 'port', {get: function () { var m = /:(\d+)$/.exec(location.host); return m ? m[1] : ''; }});
  Object.defineProperty(location, 'pathname', {get: urlPart(urlRe, 3)});
  Object.defineProperty(location, 'search', {get: urlPart(urlRe, 4)});
  Object.defineProperty(location, 'hash', {get: urlPart(urlRe, 5)});
  Object.defineProperty(location, 'origin', {get: function () { return N.origin(); }});
  location.assign = function (v) { location.href = v; };
  // The page it leads to takes the place of this one in the history: going back skips it.
  location.replace = function (v) { N.navigate(N.resolve(String(v)), 'replace', 'GET', ''); };
  location.reload = function () { N.reload(); };
  location.toString = function () { return N.url(); };

  g.window = g;
  g.self = g;
  g.top = g;
  g.parent = g;
  for (var m in EventTargetProto) g[m] = EventTargetProto[m];
  g.location = location;
  g.document = new Document();
  g.history = {
    back: function () { N.go(-1); },
    forward: function () { N.go(1); },
    go: function (n) { N.go(n | 0); }
  };
  Object.defineProperty(g.history, 'length', {get: function () { return N.historyLength(); }});
  g.navigator = {userAgent: N.userAgent(), language: 'zh-CN', onLine: true};
  g.alert = function (m) { N.alert(m === undefined ? '' : String(m)); };
  g.confirm = function (m) { N.alert(m === undefined ? '' : String(m)); return true; };
  g.prompt = function () { return null; };
  g.console = {log: function () {}, info: function () {}, warn: function () {}, error: function () {}, debug: function () {}};
  g.open = function (u) { if (u) location.href = u; return null; };
  g.setTimeout = function (f, ms) {
    var id = nextTimer++;
    var args = Array.prototype.slice.call(arguments, 2);
    timers[id] = {f: f, args: args, repeat: false, ms: +ms || 0};
    N.setTimer(id, +ms || 0);
    return id;
  };
  g.setInterval = function (f, ms) {
    var id = g.setTimeout.apply(null, arguments);
    timers[id].repeat = true;
    return id;
  };
  g.clearTimeout = g.clearInterval = function (id) {
    if (timers[id]) { delete timers[id]; N.clearTimer(id); }
  };

  // Native entry points.
  g.__lumo_timer = function (id) {
    var t = timers[id];
    if (!t) return;
    if (t.repeat) N.setTimer(id, t.ms); else delete timers[id];
    if (typeof t.f === 'function') t.f.apply(g, t.args);
    else (0, eval)(String(t.f));
  };
  g.__lumo_boot = function (treeText) {
    var roots = build([JSON.parse(treeText)], true);
    roots[0].parentNode = g.document;
    g.document.childNodes = roots;
  };
  g.__lumo_pageScripts = function () {
    var out = [];
    each(g.document, function (n) {
      if (n.nodeType !== 1 || n.localName !== 'script') return;
      var type = (n.getAttribute('type') || 'text/javascript').toLowerCase();
      if (type.indexOf('javascript') < 0 && type !== 'module') return;
      var src = n.getAttribute('src');
      out.push(src ? {src: N.resolve(src)} : {text: n.textContent});
    });
    return JSON.stringify(out);
  };
  g.__lumo_loaded = function () {
    g.document.readyState = 'interactive';
    g.document.dispatchEvent(new Event('DOMContentLoaded', {bubbles: true}));
    g.document.readyState = 'complete';
    var ev = new Event('load');
    ev.target = g.document;
    var body = g.document.body;
    if (typeof g.onload !== 'function' && body && body.getAttribute('onload') !== null) {
      var h = handlerOf(body, 'load');
      if (h) { try { h.call(g, ev); } catch (e) { N.scriptError(String(e)); } }
    }
    g._fire(ev);
  };

  function hidden(n) {
    if (n.nodeType !== 1) return false;
    if (skipTags[n.localName] || n.hasAttribute('hidden')) return true;
    if (n.style && String(n.style.display).toLowerCase() === 'none') return true;
    if (n.localName === 'input' && n.type === 'hidden') return true;
    return false;
  }
  function idOf(n) { return n.getAttribute('id') || ('e' + n._auto); }
  function squash(s) { return String(s).replace(/\s+/g, ' ').replace(/^ | $/g, ''); }
  function visibleText(n) {
    if (n.nodeType === 3) return n.data;
    if (hidden(n)) return '';
    var s = '';
    for (var i = 0; i < n.childNodes.length; ++i) s += visibleText(n.childNodes[i]);
    return s;
  }
  function kindOf(n) {
    var t = n.localName;
    if (t === 'a' && n.hasAttribute('href')) return 'link';
    if (t === 'button') return 'button';
    if (t === 'input') {
      var ty = n.type;
      if (ty === 'button' || ty === 'submit' || ty === 'reset' || ty === 'image') return 'button';
      return 'field';
    }
    if (t === 'textarea' || t === 'select') return 'field';
    if (n.getAttribute('onclick') !== null || typeof n.onclick === 'function') return 'button';
    return '';
  }
  // What a person sees: lines of text and the links, buttons and fields, in document order.
  g.__lumo_snapshot = function () {
    var items = [];
    var line = '';
    function flush() {
      var t = squash(line);
      if (t) items.push({k: 'text', text: t});
      line = '';
    }
    function walk(n) {
      if (n.nodeType === 3) { line += n.data; return; }
      if (n.nodeType !== 1 || hidden(n)) return;
      var k = kindOf(n);
      if (k) {
        flush();
        var item = {k: k, id: idOf(n)};
        if (k === 'field') {
          item.type = n.localName === 'input' ? n.type : n.localName;
          item.name = n.getAttribute('name') || '';
          item.value = n.value;
          item.placeholder = n.getAttribute('placeholder') || '';
        } else {
          item.text = squash(n.localName === 'input' ? n.value : visibleText(n));
          if (k === 'link') item.href = n.href;
        }
        items.push(item);
        return;
      }
      if (blockTags[n.localName]) flush();
      for (var i = 0; i < n.childNodes.length; ++i) walk(n.childNodes[i]);
      if (blockTags[n.localName]) flush();
    }
    if (g.document.body) walk(g.document.body);
    flush();
    return JSON.stringify(items);
  };
  function find(key) {
    key = String(key);
    var found = null;
    each(g.document, function (n) {
      if (!found && n.nodeType === 1 && (n.getAttribute('id') === key || 'e' + n._auto === key)) found = n;
    });
    if (found) return found;
    var items = JSON.parse(g.__lumo_snapshot());
    for (var i = 0; i < items.length; ++i) {
      if (items[i].k !== 'text' && squash(items[i].text || '') === squash(key)) return find(items[i].id);
    }
    return null;
  }
  g.__lumo_tap = function (key) {
    var n = find(key);
    if (!n || hidden(n)) return false;
    n.click();
    return true;
  };
  g.__lumo_type = function (key, text) {
    var n = find(key);
    if (!n || kindOf(n) !== 'field') return false;
    n.value = text;
    n.dispatchEvent(new Event('input', {bubbles: true}));
    n.dispatchEvent(new Event('change', {bubbles: true}));
    return true;
  };
})(this);
)JS";
}

}  // namespace lumo::platform::web
