// The themes shipped with the front end: the curated ones and the community ones, each a theme
// code with its description (community ones also with their credit, date and discussion thread).
export interface CuratedTheme {
  id: string;
  code: string;
  description: string;
  added?: string;
}

export interface CommunityTheme {
  id: string;
  code: string;
  added: string;
  discussion: number;
  description: string;
}

export const CURATED_THEMES: readonly CuratedTheme[] = [
  { id: 'midnightink0', code: 'zq1:Midnight:0B0B0B,000000,262626,E6E6E6,8A8A8A,E0A458', description: 'Ink black with a warm brass accent for late writing.' },
  { id: 'rosewater000', code: 'zq1:Rose:FDF8F8,F2E4E4,E6D3D3,2A1A1F,6B4E57,A33A5A', description: 'Blush paper with a deep rose accent.' },
  { id: 'frost0000000', code: 'zq1:Frost:3B4252,2E3440,434C5E,ECEFF4,B8C0CE,88C0D0', description: 'Arctic slate blues with a frosted cyan accent.' },
  { id: 'papermint000', code: 'zq1:Mint:FBFCFA,EEF3EF,DCE5DE,1C2620,55665B,286E50', description: 'Fresh white with a cool mint-green accent.' },
  { id: 'espresso0000', code: 'zq1:Espresso:2A211C,211A16,3D312A,EDE3D9,B5A597,D99A5B', description: 'Roasted browns with a caramel accent.' },
  { id: 'lavender0000', code: 'zq1:Lavender:FAF8FD,EFEBF7,DDD6EC,221D2E,5F5874,6B46C1', description: 'Soft lilac light with a violet accent.' },
  { id: 'plum00000000', code: 'zq1:Plum:2A2133,211A29,3B2F47,EDE6F3,B3A6C2,E58FB8', description: 'Dusky plum with a pink accent.' },
  { id: 'apricot00000', code: 'zq1:Apricot:FFF9F4,FBEBDD,F0D9C6,2B1D14,6E5646,A9401B', description: 'Sun-warm peach with a terracotta accent.' },
  {
    id: 'christmaslt0',
    code: 'zq1:Christmas Light:FFFFFF,EAF1F8,C8D8E8,141B24,4B5B6E,C4162A:list=F6F9FC,well=E4ECF4,hover=9B1020,fill=C4162A,fillhover=A11122,danger=B91C1C,warning=8A4B00,success=1B663B',
    description: 'Snowy white and frosted blue with a holly-red accent.',
    added: '2026-12-01',
  },
  {
    id: 'christmasdk0',
    code: 'zq1:Christmas Dark:15141A,3A0E16,52222C,F7F8FA,B8B2BE,FF6673:list=1D1519,well=100F14,hover=FF949E,fill=C4162A,fillhover=A11122,danger=FF707D,warning=F5BE5B,success=5ED188',
    description: 'A fireside night with a berry-red sidebar.',
    added: '2026-12-01',
  },
  {
    id: 'newyearseve0',
    code: "zq1:New Year's Eve:151026,0D091A,3E2F66,FAF6EC,C0B5D6,F8CE5C:list=110C20,well=0A0714,hover=FFE38C,fill=946A0B,fillhover=7D5808,danger=FF7A95,warning=F8CE5C,success=5CE8C8",
    description: 'Midnight violet with champagne gold for the turn of the year.',
    added: '2026-12-01',
  },
];

/** Community themes in their list order; the gallery sorts them by date. */
export const COMMUNITY_THEMES: readonly CommunityTheme[] = [
  { id: 'dracula00000', code: 'zq1:Dracula:252632,1D1E27,3E3F48,EAE9F1,8D8C94,BD93F9:by=nightshade', added: '2026-12-03', discussion: 1115, description: 'Purple accents on a deep violet-grey, for long evenings.' },
  { id: 'carboncyan00', code: 'zq1:Carbon Cyan:161C20,111619,2F3438,E4ECF1,808A90,22D3EE:by=kai-lindqvist', added: '2026-12-01', discussion: 1024, description: 'Graphite surfaces with a cool cyan accent.' },
  { id: 'deloreandmc1', code: 'zq1:DeLorean DMC-12:28272A,1F1F20,3F3E41,EDE9EA,928D8E,FF8A3D:by=flux-cap', added: '2026-11-29', discussion: 1023, description: 'Brushed-steel greys lit by an orange time-circuit glow.' },
  { id: 'haveaviceday', code: 'zq1:Have a Vice Day:1E142D,181022,362E43,EDE7EE,8B848C,FF5FA2:by=neon-palms', added: '2026-11-27', discussion: 980, description: 'Midnight purple with a hot-pink neon accent.' },
  { id: 'grandtheftno', code: 'zq1:Grand Theft Notes:181D1E,131718,303536,E8ECED,858A8B,7CD992:by=neon-palms', added: '2026-11-27', discussion: 979, description: 'Asphalt dark with the green of a fresh getaway.' },
  { id: 'cybergridole', code: 'zq1:CyberGrid OLED:000000,000000,1F1F1F,E3EEEF,7F8C8D,00FFC6:by=kai-lindqvist', added: '2026-11-10', discussion: 724, description: 'True black for OLED screens with an electric mint accent.' },
  { id: 'hoth00000000', code: 'zq1:Hoth:F2F6FB,E3E9EF,D5D9DD,171B25,63656D,2D68A4:by=rebel-base', added: '2026-11-02', discussion: 678, description: 'Snowfield whites and an icy blue accent.' },
  { id: 'jedi00000000', code: 'zq1:Jedi:F5F3EB,E7E6DD,D8D5CF,171C1E,626567,397136:by=rebel-base', added: '2026-10-30', discussion: 671, description: 'Desert linen with a calm green accent.' },
  { id: 'deathstar000', code: 'zq1:Death Star:1B1D22,16171A,33353A,E9EAEE,86888C,9AA4B1:by=rebel-base', added: '2026-10-30', discussion: 670, description: 'Battle-station greys with a cool steel accent.' },
  { id: 'darthvader00', code: 'zq1:Darth Vader:131013,0F0D0F,2D2B2D,EDE7EA,8D8589,FF4D4D:by=rebel-base', added: '2026-10-30', discussion: 669, description: 'Near black with a red you cannot miss.' },
  { id: 'whiterabbit0', code: 'zq1:White Rabbit:FBF7FA,EFE9ED,DDDADC,1F1822,6A646C,B3317D:by=looking-glass', added: '2026-10-20', discussion: 589, description: 'A light page with a magenta that is always late.' },
  { id: 'krustykrab00', code: 'zq1:Krusty Krab:FDF7ED,F1E8DF,DFD9D1,1F181D,6A6468,B8372A:by=deep-sea-docs', added: '2026-10-20', discussion: 588, description: 'Warm cream with a ketchup-red accent.' },
  { id: 'bikinibottom', code: 'zq1:Bikini Bottom:EFF9FB,E0ECEE,D3DBDD,151C23,62676C,0E708B:by=deep-sea-docs', added: '2026-10-20', discussion: 587, description: 'Pale lagoon light with a deep teal accent.' },
  { id: 'madteaparty0', code: 'zq1:Mad Tea Party:F9F5F0,ECE7E4,DBD8D4,1B1824,67646E,7B3FA0:by=looking-glass', added: '2026-10-20', discussion: 586, description: 'Porcelain cream with a plum accent for teatime.' },
  { id: 'thegrid00000', code: 'zq1:The Grid:0A1017,090D12,262B31,E5ECF2,818A91,3DD6FF:by=kai-lindqvist', added: '2026-10-20', discussion: 585, description: 'Black circuitry with a glowing light-cycle blue.' },
  { id: 'marmaladesan', code: 'zq1:Marmalade Sandwich:FEF8F1,F2EBE1,DFDAD4,1F1A1A,6A6665,A15005:by=paddington-fan', added: '2026-10-20', discussion: 584, description: 'Toasted cream with an orange accent.' },
  { id: 'risograph000', code: 'zq1:Risograph:FBF8F5,F1E9E6,DDDAD8,22191E,6B6468,B83A35:by=ink-and-paper', added: '2026-10-20', discussion: 583, description: 'Off-white paper with a fluorescent red ink.' },
  { id: 'highcontrst1', code: 'zq1:High Contrast Light:FFFFFF,F2F2F2,E0E0E0,141827,636571,0033CC:by=a11y-first', added: '2026-10-20', discussion: 581, description: 'Pure white and strong blue for the clearest reading.' },
  { id: 'highcontrst0', code: 'zq1:High Contrast Dark:000000,000000,1F1F1F,EDECE7,8B8A83,FFD400:by=a11y-first', added: '2026-10-20', discussion: 580, description: 'Pure black with a bright yellow for the clearest reading.' },
  { id: 'candycane000', code: 'zq1:Candy Cane:FEF7F8,F2E8EA,DFDADB,20171E,6B6469,C52138:by=winter-cabin', added: '2026-10-20', discussion: 577, description: 'Peppermint white with a striped red accent.' },
  { id: 'cranberry000', code: 'zq1:Cranberry:22171D,1B1217,3B3035,EDE8ED,8B858B,FF6B8B:by=winter-cabin', added: '2026-10-20', discussion: 576, description: 'Dark berry tones with a soft red accent.' },
  { id: 'graveyardfog', code: 'zq1:Graveyard Fog:1C1F20,161819,343838,E9EBEE,86898C,9FB7A8:by=hollow-lane', added: '2026-10-20', discussion: 575, description: 'Misty greys with a faded sage accent.' },
  { id: 'jackolantern', code: 'zq1:Jack-o-Lantern:1E1814,181310,36312E,EDEAE9,8B8785,FF9A1F:by=hollow-lane', added: '2026-10-20', discussion: 574, description: 'Smoky dark with a pumpkin-orange glow.' },
  { id: 'zengarden000', code: 'zq1:Zen Garden:F7F6F2,E9E9E3,D9D8D5,191C1F,646669,4F6E42:by=moss-and-stone', added: '2026-10-20', discussion: 573, description: 'Raked-sand light with a moss-green accent.' },
  { id: 'voidamethyst', code: 'zq1:Void Amethyst:13101C,0F0D16,2D2A35,EAE9F2,878691,B388FF:by=nightshade', added: '2026-10-08', discussion: 460, description: 'Deep void black with an amethyst accent.' },
  { id: 'terminal0000', code: 'zq1:Terminal:090E0A,070B08,252A26,E5EEEB,818C89,33FF66:by=green-phosphor', added: '2026-10-09', discussion: 459, description: 'Phosphor green on a black console.' },
  { id: 'simpledark00', code: 'zq1:Simple Dark:191D24,14171D,31343A,E7EAF2,848891,6AA6FF:by=plainview', added: '2026-10-15', discussion: 520, description: 'A quiet neutral dark with a plain blue accent.' },
  { id: 'sailcloth000', code: 'zq1:Sailcloth:F7F7F4,E8E9E7,D9D9D7,161A23,63666C,1F5A8A:by=harbour-light', added: '2026-10-13', discussion: 507, description: 'Canvas white with a navy accent.' },
  { id: 'koipond00000', code: 'zq1:Koi Pond:F4F7F6,E9E9E7,D6D9D9,201A1D,6A6567,A94827:by=moss-and-stone', added: '2026-10-13', discussion: 506, description: 'Pale pond water with a koi-orange accent.' },
  { id: 'centralperk0', code: 'zq1:Central Perk:F8F3EC,EBE5DE,DAD6D1,1C191D,666467,8A4B2A:by=couch-club', added: '2026-10-13', discussion: 505, description: 'Latte light with a coffee-brown accent.' },
  { id: 'citypop00000', code: 'zq1:City Pop:1E182C,181322,363143,EDE8EF,8B858D,FF7AC6:by=neon-palms', added: '2026-10-13', discussion: 502, description: 'Late-night indigo with a pink city-light accent.' },
  { id: 'mastersword0', code: 'zq1:Master Sword:161A28,111420,2F3340,E8EAF2,858891,7FA8FF:by=triforce-tales', added: '2026-10-11', discussion: 485, description: 'Deep blue steel with a blade-bright accent.' },
  { id: 'shrine000000', code: 'zq1:Shrine:131D24,0F171C,2C353C,E6ECF1,828A8F,4FD1E8:by=triforce-tales', added: '2026-10-11', discussion: 484, description: 'Ancient slate with a glowing cyan accent.' },
  { id: 'kokiriforest', code: 'zq1:Kokiri Forest:F4F8F0,E5EBE1,D6DAD4,171C1D,646768,2D7430:by=triforce-tales', added: '2026-10-11', discussion: 483, description: 'Leafy light greens with a forest accent.' },
  { id: 'hyrule000000', code: 'zq1:Hyrule:F6F4EB,E7E7DD,D8D7CF,161B1F,626568,2C6E49:by=triforce-tales', added: '2026-10-11', discussion: 482, description: 'Parchment light with a field-green accent.' },
  { id: 'strangernote', code: 'zq1:Stranger Notes:171012,130D0E,312B2C,EDE6E9,8E868A,FF3B30:by=upside-scribe', added: '2026-10-11', discussion: 481, description: 'Dim dark with a flickering red accent.' },
  { id: 'harrynoter01', code: 'zq1:Spellbook:1E1A16,171412,36332F,ECEBEA,8A8887,E3B341:by=owl-post', added: '2026-10-11', discussion: 480, description: 'Candle-lit dark with a golden accent.' },
  { id: 'harrynoter00', code: 'zq1:Wax Seal:F9F3EC,EDE4DE,DBD6D1,1D161D,696368,9E1B32:by=owl-post', added: '2026-10-11', discussion: 479, description: 'Parchment light with a sealing-wax red.' },
  { id: 'breathofthen', code: 'zq1:Breath of the Notes:F4F7F2,E6EAE5,D7DAD6,161C22,62666B,29706E:by=triforce-tales', added: '2026-10-11', discussion: 478, description: 'Open-sky light with a teal accent.' },
  { id: 'noteboy00000', code: 'zq1:Vave Rir:1A1816,151311,33312F,EDEBE7,8B8883,FFB000:by=vave-rir', added: '2026-10-11', discussion: 477, description: 'Charcoal dark with an amber accent.' },
  { id: 'rgbmadness00', code: 'zq1:RGB Madness:151018,100C14,2E2A31,EDE5ED,8E858E,FF2E97:by=kai-lindqvist', added: '2026-10-11', discussion: 474, description: 'Black with a loud magenta accent.' },
  { id: 'outrun000000', code: 'zq1:Outrun:1D102C,170C22,362A43,EDE8F0,8B858E,FF6AD5:by=neon-palms', added: '2026-10-11', discussion: 470, description: 'Synthwave purple with a neon-pink accent.' },
  { id: 'ambercrt0000', code: 'zq1:Amber CRT:110E08,0E0B07,2D2924,EDEBE7,8B8883,FFB000:by=green-phosphor', added: '2026-10-11', discussion: 468, description: 'Amber text glow on a black tube.' },
  { id: 'honeycomb000', code: 'zq1:Honeycomb:FDF9ED,F1EBDE,DFDBD1,1D1A1A,686665,985702:by=busy-bee', added: '2026-10-11', discussion: 467, description: 'Warm honey light with a deep amber accent.' },
  { id: 'hazard000000', code: 'zq1:Hazard:1B1A15,161411,34332E,EDECE7,8B8A83,FFD400:by=busy-bee', added: '2026-10-11', discussion: 466, description: 'Dark asphalt with a caution-yellow accent.' },
  { id: 'brassvault00', code: 'zq1:Brass Vault:191815,141211,32312E,EBEAEA,898887,D4A84B:by=flux-cap', added: '2026-10-11', discussion: 465, description: 'Dark vault steel with a brass accent.' },
  { id: 'eink00000000', code: 'zq1:E-Ink:F5F5F2,E7E7E4,D8D8D5,17181D,656569,333333:by=plainview', added: '2026-10-11', discussion: 464, description: 'Soft paper grey with near-black ink, like an e-reader.' },
  { id: 'mono00000000', code: 'zq1:Mono:FDFDFE,EFEFEF,DFDFDF,15161B,626366,111111:by=plainview', added: '2026-10-11', discussion: 463, description: 'Black on white and nothing else.' },
  { id: 'grimoire0000', code: 'zq1:Grimoire:1B1620,151219,332F38,EBE9F1,89868F,C792EA:by=nightshade', added: '2026-10-11', discussion: 462, description: 'Dusky violet with a lilac accent.' },
];
