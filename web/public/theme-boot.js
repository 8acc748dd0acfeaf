/* Runs before the first paint: puts the stored light or dark mode, colour themes and the
   surface colour on the root element so the page never flashes the wrong colours. Classic
   script, no modules, no network. */
(function () {
  'use strict';
  var root = document.documentElement;
  var SPACES = ['personal', 'work', 's1', 's2', 's3', 's4'];
  var TOKENS = ['surface-0', 'surface-1', 'surface-2', 'track', 'divider', 'text', 'text-soft',
    'text-muted', 'accent', 'accent-hover', 'accent-fill', 'accent-fill-hover', 'danger', 'warning', 'success'];
  var BUILT_IN = {
    light: { 'warm-cream': '#E1D8C4', slate: '#DDE1E8', sage: '#E1E7DE' },
    dark: { 'soft-dark': '#1C1F26', 'navy-depths': '#0D1321', oled: '#000000' }
  };
  var DEFAULT_SURFACE = { light: '#F5F5F5', dark: '#171514' };
  var COLOR = /^#[0-9A-F]{6}$/;
  var ICON = /^data:image\/(?:webp|png|jpeg);base64,([A-Za-z0-9+/]*={0,2})$/;

  function read(key) {
    try {
      return window.localStorage.getItem(key);
    } catch {
      return null;
    }
  }

  function builtInName(value) {
    return value === 'cool-white' ? 'slate' : value;
  }

  /* A custom icon: a small picture as a data URL of at most 7,000 characters and 1 to 5,120 bytes. */
  function validIcon(value) {
    if (typeof value !== 'string' || value.length > 7000) return false;
    var match = ICON.exec(value);
    if (!match || match[1].length % 4 !== 0) return false;
    var body = match[1];
    var padding = body.slice(-2) === '==' ? 2 : body.slice(-1) === '=' ? 1 : 0;
    var size = (body.length / 4) * 3 - padding;
    return size >= 1 && size <= 5120;
  }

  function validSnapshot(raw, slot) {
    if (!raw) return null;
    var theme;
    try {
      theme = JSON.parse(raw);
    } catch {
      return null;
    }
    if (!theme || typeof theme !== 'object') return null;
    if (typeof theme.id !== 'string' || !/^[a-z0-9]{12}$/.test(theme.id)) return null;
    if (typeof theme.code !== 'string' || theme.code.length > 512) return null;
    if (theme.mode !== slot) return null;
    var colors = theme.colors;
    if (!colors || typeof colors !== 'object') return null;
    for (var i = 0; i < TOKENS.length; i++) {
      if (typeof colors[TOKENS[i]] !== 'string' || !COLOR.test(colors[TOKENS[i]])) return null;
    }
    if (colors.label !== undefined && (typeof colors.label !== 'string' || !COLOR.test(colors.label))) return null;
    if (colors.paper !== undefined && (typeof colors.paper !== 'string' || !COLOR.test(colors.paper))) return null;
    if (theme.logo !== undefined && theme.logo !== 'original') return null;
    if (theme.icon !== undefined && !validIcon(theme.icon)) return null;
    return theme;
  }

  function channels(hex) {
    return parseInt(hex.slice(1, 3), 16) + ' ' + parseInt(hex.slice(3, 5), 16) + ' ' + parseInt(hex.slice(5, 7), 16);
  }

  var rules = [];
  var surfaces = {};

  /* Returns true when the value painted the slot ("default" paints nothing but counts). */
  function paint(slot, value, snapshotKey) {
    if (!value) return false;
    if (value === 'default') return true;
    if (value.indexOf('custom:') === 0) {
      var theme = validSnapshot(read(snapshotKey), slot);
      if (!theme || theme.id !== value.slice(7)) return false;
      root.classList.add('theme-custom-' + slot);
      if (theme.logo) root.classList.add('logo-' + slot + '-' + theme.logo);
      var declarations = [];
      for (var i = 0; i < TOKENS.length; i++) {
        declarations.push('--zq-' + TOKENS[i] + ':' + channels(theme.colors[TOKENS[i]]));
      }
      if (theme.colors.label) declarations.push('--zq-label:' + channels(theme.colors.label));
      declarations.push('--zq-paper:' + channels(theme.colors.paper || theme.colors['surface-2']));
      var selector = slot === 'dark' ? ':root.dark.theme-custom-dark' : ':root:not(.dark).theme-custom-light';
      rules.push(selector + '{' + declarations.join(';') + '}');
      surfaces[slot] = theme.colors['surface-0'];
      return true;
    }
    var name = builtInName(value);
    if (Object.prototype.hasOwnProperty.call(BUILT_IN[slot], name)) {
      root.classList.add('theme-' + name);
      surfaces[slot] = BUILT_IN[slot][name];
      return true;
    }
    return false;
  }

  var storedSpace = read('tessellarium.theme.space');
  var space = SPACES.indexOf(storedSpace) >= 0 ? storedSpace : null;
  var spaceMode = space ? read('tessellarium.theme.' + space) : null;
  var mode = spaceMode === 'light' || spaceMode === 'dark' || spaceMode === 'auto' ? spaceMode : read('tessellarium.theme');
  var prefersLight;
  try {
    prefersLight = window.matchMedia('(prefers-color-scheme: light)').matches;
  } catch {
    prefersLight = false;
  }
  var theme = mode === 'light' || mode === 'dark' ? mode : prefersLight ? 'light' : 'dark';
  if (theme === 'dark') root.classList.add('dark');

  var metas = document.querySelectorAll('meta[name="theme-color"]');
  for (var m = 0; m < metas.length; m++) {
    if (metas[m].hasAttribute('media')) metas[m].parentNode.removeChild(metas[m]);
  }
  var meta = document.querySelector('meta[name="theme-color"]');
  if (!meta) {
    meta = document.createElement('meta');
    meta.setAttribute('name', 'theme-color');
    document.head.appendChild(meta);
  }
  meta.setAttribute('content', DEFAULT_SURFACE[theme]);

  var legacy = read('tessellarium.colorTheme');
  var slots = ['light', 'dark'];
  for (var s = 0; s < slots.length; s++) {
    var slot = slots[s];
    var painted = false;
    if (space) {
      painted = paint(slot, read('tessellarium.colorTheme.' + space + '.' + slot),
        'tessellarium.customTheme.' + space + '.' + slot);
    }
    if (!painted) {
      var global = read('tessellarium.colorTheme.' + slot);
      /* A custom choice whose snapshot is missing or broken shows the default, not the older choice. */
      painted = paint(slot, global, 'tessellarium.customTheme.' + slot) || (global !== null && global.indexOf('custom:') === 0);
    }
    if (!painted && legacy && legacy !== 'default' && legacy.indexOf('custom:') !== 0) {
      paint(slot, legacy, null);
    }
  }

  if (rules.length) {
    var style = document.getElementById('zq-custom-themes');
    if (!style) {
      style = document.createElement('style');
      style.id = 'zq-custom-themes';
      document.head.appendChild(style);
    }
    style.textContent = rules.join('\n');
  }

  root.style.backgroundColor = surfaces[theme] || DEFAULT_SURFACE[theme];
})();
