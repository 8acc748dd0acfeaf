// The LaTeX commands that stand for one character: Greek letters, symbols, operators, relations,
// arrows and delimiters, each with the spacing role it plays between its neighbours.

export type Role = 'ord' | 'bin' | 'add' | 'rel' | 'open' | 'close' | 'punct';

const GREEK_LOWER: Record<string, string> = {
  alpha: 'α', beta: 'β', gamma: 'γ', delta: 'δ', epsilon: 'ϵ', varepsilon: 'ε', zeta: 'ζ', eta: 'η', theta: 'θ', vartheta: 'ϑ',
  iota: 'ι', kappa: 'κ', varkappa: 'ϰ', lambda: 'λ', mu: 'μ', nu: 'ν', xi: 'ξ', omicron: 'ο', pi: 'π', varpi: 'ϖ', rho: 'ρ',
  varrho: 'ϱ', sigma: 'σ', varsigma: 'ς', tau: 'τ', upsilon: 'υ', phi: 'ϕ', varphi: 'φ', chi: 'χ', psi: 'ψ', omega: 'ω', digamma: 'ϝ',
};
const GREEK_UPPER: Record<string, string> = {
  Gamma: 'Γ', Delta: 'Δ', Theta: 'Θ', Lambda: 'Λ', Xi: 'Ξ', Pi: 'Π', Sigma: 'Σ', Upsilon: 'Υ', Phi: 'Φ', Psi: 'Ψ', Omega: 'Ω',
};

const ORDINARY: Record<string, string> = {
  infty: '∞', partial: '∂', nabla: '∇', forall: '∀', exists: '∃', nexists: '∄', emptyset: '∅', varnothing: '∅', hbar: 'ℏ',
  hslash: 'ℏ', ell: 'ℓ', aleph: 'ℵ', beth: 'ℶ', gimel: 'ℷ', Re: 'ℜ', Im: 'ℑ', wp: '℘', angle: '∠', measuredangle: '∡',
  triangle: '△', square: '□', Box: '□', blacksquare: '■', Diamond: '◇', clubsuit: '♣', diamondsuit: '♢', heartsuit: '♡',
  spadesuit: '♠', prime: '′', neg: '¬', lnot: '¬', top: '⊤', bot: '⊥', flat: '♭', natural: '♮', sharp: '♯', dagger: '†',
  ddagger: '‡', ldots: '…', dots: '…', cdots: '⋯', vdots: '⋮', ddots: '⋱', imath: 'ı', jmath: 'ȷ', degree: '°', checkmark: '✓',
  S: '§', P: '¶', copyright: '©', pounds: '£', complement: '∁', mho: '℧', surd: '√', backslash: '∖', eth: 'ð',
  '%': '%', '#': '#', '&': '&', '_': '_', $: '$', '|': '‖',
};

const BINARY: Record<string, string> = {
  times: '×', div: '÷', cdot: '⋅', circ: '∘', bullet: '∙', ast: '∗', star: '⋆', oplus: '⊕', ominus: '⊖', otimes: '⊗',
  oslash: '⊘', odot: '⊙', cup: '∪', cap: '∩', sqcup: '⊔', sqcap: '⊓', uplus: '⊎', wedge: '∧', land: '∧', vee: '∨', lor: '∨',
  setminus: '∖', smallsetminus: '∖', diamond: '⋄', bigtriangleup: '△', bigtriangledown: '▽', triangleleft: '◁', triangleright: '▷',
  amalg: '⨿', wr: '≀', dotplus: '∔', ltimes: '⋉', rtimes: '⋊', boxplus: '⊞', boxtimes: '⊠', boxminus: '⊟', boxdot: '⊡',
  centerdot: '⋅', divideontimes: '⋇', intercal: '⊺', barwedge: '⊼', veebar: '⊻',
};

const ADDITIVE: Record<string, string> = { pm: '±', mp: '∓' };

const RELATIONS: Record<string, string> = {
  le: '≤', leq: '≤', ge: '≥', geq: '≥', ne: '≠', neq: '≠', equiv: '≡', approx: '≈', sim: '∼', simeq: '≃', cong: '≅', propto: '∝',
  in: '∈', ni: '∋', owns: '∋', notin: '∉', subset: '⊂', supset: '⊃', subseteq: '⊆', supseteq: '⊇', subsetneq: '⊊', supsetneq: '⊋',
  sqsubset: '⊏', sqsupset: '⊐', sqsubseteq: '⊑', sqsupseteq: '⊒', ll: '≪', gg: '≫', lll: '⋘', ggg: '⋙', prec: '≺', succ: '≻',
  preceq: '⪯', succeq: '⪰', asymp: '≍', doteq: '≐', models: '⊨', vdash: '⊢', dashv: '⊣', perp: '⊥', mid: '∣', parallel: '∥',
  nmid: '∤', nparallel: '∦', smile: '⌣', frown: '⌢', bowtie: '⋈', coloneqq: '≔', eqqcolon: '≕', triangleq: '≜', leqslant: '⩽',
  geqslant: '⩾', lesssim: '≲', gtrsim: '≳', approxeq: '≊', therefore: '∴', because: '∵', vDash: '⊨', Vdash: '⊩', colon: ':',
  nleq: '≰', ngeq: '≱', nless: '≮', ngtr: '≯', nsim: '≁', ncong: '≇', nsubseteq: '⊈', nsupseteq: '⊉', neql: '≠',
  to: '→', gets: '←', rightarrow: '→', leftarrow: '←', leftrightarrow: '↔', Rightarrow: '⇒', Leftarrow: '⇐', Leftrightarrow: '⇔',
  implies: '⟹', impliedby: '⟸', iff: '⟺', longrightarrow: '⟶', longleftarrow: '⟵', longleftrightarrow: '⟷',
  Longrightarrow: '⟹', Longleftarrow: '⟸', Longleftrightarrow: '⟺', mapsto: '↦', longmapsto: '⟼', hookrightarrow: '↪',
  hookleftarrow: '↩', uparrow: '↑', downarrow: '↓', updownarrow: '↕', Uparrow: '⇑', Downarrow: '⇓', Updownarrow: '⇕',
  nearrow: '↗', searrow: '↘', swarrow: '↙', nwarrow: '↖', rightharpoonup: '⇀', rightharpoondown: '⇁', leftharpoonup: '↼',
  leftharpoondown: '↽', rightleftharpoons: '⇌', leftrightharpoons: '⇋', leadsto: '⇝', rightrightarrows: '⇉', leftleftarrows: '⇇',
  twoheadrightarrow: '↠', twoheadleftarrow: '↞', circlearrowleft: '↺', circlearrowright: '↻', curvearrowleft: '↶', curvearrowright: '↷',
};

const OPEN: Record<string, string> = {
  langle: '⟨', lceil: '⌈', lfloor: '⌊', lvert: '|', lVert: '‖', lbrace: '{', '{': '{', lbrack: '[', lgroup: '⟮', llbracket: '⟦',
};
const CLOSE: Record<string, string> = {
  rangle: '⟩', rceil: '⌉', rfloor: '⌋', rvert: '|', rVert: '‖', rbrace: '}', '}': '}', rbrack: ']', rgroup: '⟯', rrbracket: '⟧',
};

const PUNCT: Record<string, string> = { ',': ',', ';': ';' };

export type SymbolEntry = { text: string; role: Role; upright?: boolean };

export const SYMBOLS: ReadonlyMap<string, SymbolEntry> = (() => {
  const map = new Map<string, SymbolEntry>();
  const add = (table: Record<string, string>, role: Role, upright = false) => {
    for (const [name, text] of Object.entries(table)) map.set(name, upright ? { text, role, upright } : { text, role });
  };
  add(GREEK_LOWER, 'ord');
  add(GREEK_UPPER, 'ord', true);
  for (const [name, text] of Object.entries(GREEK_UPPER)) map.set(`var${name}`, { text, role: 'ord' });
  add(ORDINARY, 'ord', true);
  add(BINARY, 'bin');
  add(ADDITIVE, 'add');
  add(RELATIONS, 'rel');
  add(OPEN, 'open');
  add(CLOSE, 'close');
  add(PUNCT, 'punct');
  return map;
})();

/** The role of a plain character typed in maths. */
export function charRole(char: string): Role {
  if (char === '+' || char === '-' || char === '±' || char === '∓' || char === '−') return 'add';
  if (char === '*') return 'bin';
  if ('=<>:'.includes(char)) return 'rel';
  if (char === ',' || char === ';') return 'punct';
  if (char === '(' || char === '[') return 'open';
  if (char === ')' || char === ']') return 'close';
  for (const entry of SYMBOLS.values()) if (entry.text === char && entry.role !== 'ord') return entry.role;
  return 'ord';
}

/** Negated relations for `\not`; anything else gets the combining long solidus. */
export const NEGATIONS: Readonly<Record<string, string>> = {
  '=': '≠', '<': '≮', '>': '≯', '≤': '≰', '≥': '≱', '≡': '≢', '∼': '≁', '≃': '≄', '≈': '≉', '≅': '≇', '∈': '∉', '∋': '∌',
  '⊂': '⊄', '⊃': '⊅', '⊆': '⊈', '⊇': '⊉', '∣': '∤', '∥': '∦', '≺': '⊀', '≻': '⊁', '⊢': '⊬', '⊨': '⊭', '∃': '∄',
};

/** Upright function names; the value says whether limits go below (true) or to the side. */
export const FUNCTIONS: ReadonlyMap<string, { name: string; below: boolean }> = (() => {
  const map = new Map<string, { name: string; below: boolean }>();
  const side = 'sin cos tan cot sec csc arcsin arccos arctan arccot arcsec arccsc sinh cosh tanh coth sech csch arsinh arcosh artanh log ln lg exp arg deg dim hom ker sgn';
  for (const name of side.split(' ')) map.set(name, { name, below: false });
  for (const name of 'lim max min sup inf det gcd Pr'.split(' ')) map.set(name, { name, below: true });
  map.set('liminf', { name: 'lim inf', below: true });
  map.set('limsup', { name: 'lim sup', below: true });
  map.set('injlim', { name: 'inj lim', below: true });
  map.set('projlim', { name: 'proj lim', below: true });
  return map;
})();

export const OPERATOR_COMMANDS = {
  sum: 'sum', prod: 'product', coprod: 'coproduct', bigcup: 'union', bigcap: 'intersection', bigsqcup: 'squareUnion',
  biguplus: 'multisetUnion', bigvee: 'logicalOr', bigwedge: 'logicalAnd', bigoplus: 'directSum', bigotimes: 'tensorProduct',
  bigodot: 'circledDot', int: 'integral', intop: 'integral', iint: 'doubleIntegral', iiint: 'tripleIntegral', iiiint: 'quadrupleIntegral',
  oint: 'contourIntegral', oiint: 'surfaceIntegral', oiiint: 'volumeIntegral', varointclockwise: 'contourIntegral', ointctrclockwise: 'contourIntegral',
} as const;
