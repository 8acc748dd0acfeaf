// The documents new canvases start from, one per kind, with their texts in the user's language.
import type { BoardDoc, Card, CardType, CanvasDoc, CanvasKind, Curve, HandleSide, Wire } from './canvasDoc';

/** Looks up a text of the canvas namespace ("preset.ideas"); the presets' words go through it. */
export type CanvasWords = (key: string) => string;

type Place = [x: number, y: number, w: number, h: number];

function card(id: string, type: CardType, [x, y, w, h]: Place, data: Card['data'], parentId?: string): Card {
  const made: Card = { id, type, position: { x, y }, width: w, height: h, data };
  if (parentId) {
    made.parentId = parentId;
    made.extent = 'parent';
  }
  return made;
}

function wire(id: string, source: string, target: string, curve: Curve, from: HandleSide, to: HandleSide, label?: string): Wire {
  const data: NonNullable<Wire['data']> = { curve, arrow: true };
  if (label) data.label = label;
  return { id, source, target, sourceHandle: from, targetHandle: to, type: 'smart', data };
}

const board = (kind: BoardDoc['kind'], nodes: Card[], edges: Wire[] = [], bg: BoardDoc['bg'] = 'dots', snapGrid = true): BoardDoc =>
  ({ v: 1, kind, bg, snapGrid, extra: {}, nodes, edges });

// Wires down a column, each from one card's bottom to the next one's top.
const chain = (ids: string[], curve: Curve, labels: (string | undefined)[] = []): Wire[] =>
  ids.slice(1).map((target, index) => wire(`e_${index + 1}`, ids[index]!, target, curve, 'bottom', 'top', labels[index]));

/** The document a new canvas of a kind starts with. */
export function presetDoc(kind: CanvasKind, w: CanvasWords): CanvasDoc {
  const note = (id: string, place: Place, title: string, body: string, accent?: string, parent?: string) =>
    card(id, 'richNote', place, accent ? { title: w(title), body: w(body), accent } : { title: w(title), body: w(body) }, parent);
  const sticky = (id: string, place: Place, text: string, tone: string, parent?: string) => card(id, 'sticky', place, { text: w(text), tone }, parent);
  const group = (id: string, place: Place, label: string, accent: string) => card(id, 'groupBox', place, { label: w(label), accent });
  switch (kind) {
    case 'mindmap':
      return {
        v: 1, kind, bg: 'dots', snapGrid: true, extra: {}, collapsedIds: [],
        mindTree: {
          id: 'root', label: w('preset.centralIdea'),
          children: [
            { id: 'm_1', label: w('preset.keyTheme'), side: 'right', accent: 'blue', children: [] },
            { id: 'm_2', label: w('preset.nextStep'), side: 'left', accent: 'teal', children: [] },
          ],
        },
      };
    case 'board':
      return board(kind, [
        note('n_1', [80, 80, 240, 140], 'card.noteTitle', 'preset.boardHint'),
        sticky('n_2', [370, 80, 190, 140], 'preset.quickIdea', 'yellow'),
      ]);
    case 'brainstorm':
      return board(kind, [
        group('g_1', [40, 40, 240, 300], 'preset.ideas', 'blue'),
        group('g_2', [310, 40, 240, 300], 'preset.questions', 'yellow'),
        group('g_3', [580, 40, 240, 300], 'preset.quickWins', 'green'),
        sticky('n_1', [20, 52, 200, 100], 'preset.bigBoldAngle', 'blue', 'g_1'),
        sticky('n_2', [20, 172, 200, 100], 'preset.simplify', 'yellow', 'g_1'),
        sticky('n_3', [20, 52, 200, 100], 'preset.whoFirst', 'pink', 'g_2'),
        sticky('n_4', [20, 172, 200, 100], 'preset.whatCut', 'yellow', 'g_2'),
        sticky('n_5', [20, 52, 200, 100], 'preset.shipSmall', 'green', 'g_3'),
        sticky('n_6', [20, 172, 200, 100], 'preset.shareDraft', 'green', 'g_3'),
      ]);
    case 'proscons':
      return board(kind, [
        group('g_1', [40, 40, 280, 260], 'preset.pros', 'green'),
        group('g_2', [360, 40, 280, 260], 'preset.cons', 'pink'),
        sticky('n_1', [24, 56, 232, 100], 'preset.clearUpside', 'green', 'g_1'),
        sticky('n_2', [24, 56, 232, 100], 'preset.mainTradeOff', 'pink', 'g_2'),
      ]);
    case 'flowchart':
      return board(kind, [
        card('n_1', 'pill', [220, 40, 140, 48], { label: w('preset.begin'), accent: 'blue' }),
        note('n_2', [185, 140, 210, 96], 'preset.process', 'preset.coreAction'),
        card('n_3', 'decision', [195, 290, 190, 96], { label: w('preset.ready'), accent: 'yellow' }),
        card('n_4', 'pill', [220, 450, 140, 48], { label: w('preset.done'), accent: 'green' }),
      ], chain(['n_1', 'n_2', 'n_3', 'n_4'], 'step', [undefined, undefined, w('preset.yes')]), 'lines');
    case 'decision':
      return board(kind, [
        card('n_1', 'decision', [220, 40, 200, 96], { label: w('preset.keyChoice'), accent: 'yellow' }),
        note('n_2', [60, 200, 210, 104], 'preset.optionA', 'preset.fastPath', 'blue'),
        note('n_3', [370, 200, 210, 104], 'preset.optionB', 'preset.safePath', 'teal'),
        card('n_4', 'pill', [95, 360, 140, 48], { label: w('preset.outcomeA'), accent: 'green' }),
      ], [
        wire('e_1', 'n_1', 'n_2', 'bezier', 'bottom', 'top', w('preset.pathA')),
        wire('e_2', 'n_1', 'n_3', 'bezier', 'bottom', 'top', w('preset.pathB')),
        wire('e_3', 'n_2', 'n_4', 'bezier', 'bottom', 'top'),
      ]);
    case 'orgchart':
      return board(kind, [
        note('n_1', [210, 40, 200, 92], 'preset.lead', 'preset.roleOrOwner', 'blue'),
        note('n_2', [60, 190, 200, 92], 'preset.teamA', 'preset.focusArea', 'teal'),
        note('n_3', [360, 190, 200, 92], 'preset.teamB', 'preset.focusArea', 'purple'),
      ], [wire('e_1', 'n_1', 'n_2', 'step', 'bottom', 'top'), wire('e_2', 'n_1', 'n_3', 'step', 'bottom', 'top')]);
    case 'familytree':
      return board(kind, [
        note('n_1', [210, 40, 210, 92], 'preset.grandparents', 'preset.generation1', 'yellow'),
        note('n_2', [50, 190, 200, 92], 'preset.parent1', 'preset.generation2', 'teal'),
        note('n_3', [380, 190, 200, 92], 'preset.parent2', 'preset.generation2', 'blue'),
        note('n_4', [50, 340, 200, 92], 'preset.child1', 'preset.generation3', 'green'),
        note('n_5', [380, 340, 200, 92], 'preset.child2', 'preset.generation3', 'purple'),
      ], [
        wire('e_1', 'n_1', 'n_2', 'step', 'bottom', 'top'),
        wire('e_2', 'n_1', 'n_3', 'step', 'bottom', 'top'),
        wire('e_3', 'n_2', 'n_4', 'step', 'bottom', 'top'),
        wire('e_4', 'n_3', 'n_5', 'step', 'bottom', 'top'),
      ]);
    case 'roadmap':
      return board(kind, [
        group('g_1', [40, 40, 240, 240], 'preset.now', 'blue'),
        group('g_2', [310, 40, 240, 240], 'preset.next', 'teal'),
        group('g_3', [580, 40, 240, 240], 'preset.later', 'gray'),
        card('n_1', 'checklist', [20, 54, 200, 140], { title: w('preset.milestone1'), items: [{ id: 'c_1', text: w('preset.defineScope'), done: false }] }, 'g_1'),
      ]);
    case 'timeline': {
      const steps: [string, string, string][] = [
        ['preset.kickoff', 'preset.goalsResearch', 'blue'],
        ['preset.milestone1', 'preset.corePrototype', 'teal'],
        ['preset.betaTest', 'preset.feedbackPolish', 'yellow'],
        ['preset.launch', 'preset.releaseDay', 'green'],
      ];
      const labels = [w('preset.week1'), w('preset.week4'), w('preset.week8')];
      return board(kind, steps.map(([title, body, accent], index) => note(`n_${index + 1}`, [40 + 300 * index, 120, 200, 112], title, body, accent)),
        labels.map((label, index) => wire(`e_${index + 1}`, `n_${index + 1}`, `n_${index + 2}`, 'straight', 'right', 'left', label)));
    }
    case 'storyboard': {
      const scenes: [string, string, string][] = [
        ['preset.scene1', 'preset.openingMoment', 'blue'],
        ['preset.scene2', 'preset.keyTurn', 'yellow'],
        ['preset.scene3', 'preset.resolution', 'green'],
      ];
      return board(kind, scenes.map(([title, body, accent], index) => note(`n_${index + 1}`, [40 + 260 * index, 80, 210, 140], title, body, accent)),
        [1, 2].map((index) => wire(`e_${index}`, `n_${index}`, `n_${index + 1}`, 'straight', 'right', 'left')));
    }
    case 'moodboard':
      return board(kind, [
        card('n_1', 'media', [40, 40, 280, 220], { alt: w('preset.heroImage') }),
        card('n_2', 'media', [344, 40, 220, 156], { alt: w('preset.texture') }),
        card('n_3', 'swatch', [588, 40, 140, 132], { hex: '#C85A3F', label: w('preset.terracotta') }),
        card('n_4', 'swatch', [748, 40, 140, 132], { hex: '#E6CFA8', label: w('preset.warmSand') }),
        card('n_5', 'swatch', [588, 192, 140, 132], { hex: '#2F4858', label: w('preset.deepSlate') }),
        sticky('n_6', [344, 216, 220, 132], 'preset.warmTactile', 'yellow'),
        sticky('n_7', [40, 280, 280, 96], 'preset.dropPhotos', 'blue'),
      ], [], 'dots', false);
  }
}
