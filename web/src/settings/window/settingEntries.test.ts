// The registry is what the search can reach: its ids are the rows' `data-setting` values, so a
// renamed or dropped id is a row no search finds.
import { describe, expect, it } from 'vitest';
import { CATEGORY_IDS, conditionHolds, SETTING_ENTRIES, TAB_LABELS, type SettingsConditions } from './settingEntries';
import { settingsConditions } from './conditions';

const SETTING_IDS = `
stats.writing stats.streak stats.milestones stats.wellness stats.overview stats.medication stats.patterns stats.moodTrend stats.yearInPixels
journals.titles journals.suffix language.dateFormat language.clock language.units calendar.alertTimed calendar.alertAllDay calendar.alertBirthday
calendar.alertVaultExpiry calendar.reminderTitles calendar.where calendar.weekStart calendar.weekNumbers calendar.hours calendar.feeds date.vedud
import.import import.webcal
import.source.browser-bookmarks import.source.raindrop import.source.vcard import.source.anytype import.source.apple-journal import.source.apple-notes
import.source.bear import.source.capacities import.source.craft import.source.day-one import.source.daylio import.source.diaro import.source.diarium
import.source.documents import.source.evernote import.source.excalidraw import.source.google-calendar import.source.google-keep import.source.google-maps
import.source.gpx import.source.ia-writer import.source.joplin import.source.kml-geojson import.source.markdown-folder import.source.microsoft-to-do
import.source.nextcloud-notes import.source.notesnook import.source.notion import.source.obsidian import.source.obsidian-canvas import.source.onenote
import.source.organic-maps import.source.google-journal import.source.samsung-notes import.source.simplenote import.source.siyuan
import.source.spreadsheets import.source.standard-notes import.source.strava import.source.todoist import.source.typora import.source.upnote
import.source.zettlr import.source.1password import.source.bitwarden import.source.dashlane import.source.enpass import.source.keepass
import.source.keepassxc import.source.lastpass import.source.msecure import.source.nordpass import.source.proton-pass import.source.browser-passwords
import.export export.notesMarkdown export.htmlArchive export.docxArchive export.textBackup export.bookmarks export.contacts export.calendar
export.drawings export.places export.vault import.wellness wellness.aiPrompt wellness.doctorReport wellness.json wellness.csv
export.zipBackup export.encryptedZip export.encryptedBackup export.settingsBackup backup.manual import.automatic import.restore restore.fullBackup
restore.encryptedBackup restore.settingsBackup restore.resetSettings
plan.devices plan.signOut plan.dangerZone account.connectedAccounts security.custody
storage.quota storage.usage storage.images images.spaceSaver images.compression images.contactPhotos images.photoLocation images.removeLocation storage.own
security.pin security.duressPin security.setPin security.removePin security.biometric security.enableBiometric security.biometricSetUpAgain
security.appLock security.relockAfter security.reaskAfter security.blockCapture security.clearClipboard security.phrase security.passkeys
security.twoFactor security.qrCode security.copyPhrase
security.phoneAutofill
me.thisDevice me.pauseSync me.filesWifiOnly me.where me.accountId me.activity me.dms
appearance.reopenLastOpen appearance.openInTabs appearance.favicons appearance.startView appearance.view appearance.spaces appearance.sidebar
appearance.mode appearance.theme appearance.customThemes appearance.appZoom appearance.iconWeight appearance.themeIcons appearance.tintNotes
appearance.textSize appearance.lineSpacing appearance.contentWidth appearance.editor appearance.openReadOnly appearance.copyFormat
appearance.pasteFormat appearance.invisibles appearance.lineNumbers appearance.pageNumbers appearance.linkModifier appearance.typedSymbols
appearance.linkSuggestions appearance.smartConnectionsLink appearance.noteFont appearance.nestedNumbers appearance.confirmTrash
appearance.confirmArchive appearance.autoLocationNotes appearance.autoLocationJournal
plugins.smartConnections plugins.ocr plugins.translate plugins.voice plugins.cleanup plugins.duplicates plugins.suggestions browser.install
browser.features browser.connect downloads.apps
appearance.formatBar
appearance.taskConfetti appearance.sinkChecked appearance.checkedTaskStyle appearance.taskDoneStamp tasks.vedud
appearance.defaultApps system.openAtLogin system.startMinimized system.appIcon appearance.tray appearance.vedudKey
trackers.setup trackers.habitQuestions trackers.ownHabits trackers.custom trackers.factors trackers.medications trackers.medicationCard
trackers.healthSync calendar.checkInReminder
language.spellCheck language.language language.reportMistake
hotkeys.typing hotkeys.singleKeys hotkeys.drawing hotkeys.vedud
about.about about.version about.roadmap about.openSource about.feedback about.dataStorage about.favicons about.legal about.changelog about.rating
`.trim().split(/\s+/);

const SECTION_ORDER = 'stats templates import backup plan storage security me design editor tasks formatBar lists trackers language date hotkeys system autofill downloads commandLine about help'.split(' ');

describe('settings registry', () => {
  it('has the section entries in order, then every setting once, in listed order', () => {
    const ids = SETTING_ENTRIES.map((entry) => entry.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(ids.slice(0, 23)).toEqual(SECTION_ORDER.map((category) => `section.${category}`));
    expect(ids.slice(23)).toEqual(SETTING_IDS);
    expect(SETTING_ENTRIES.slice(0, 23).every((entry) => entry.isSection && entry.keywords)).toBe(true);
    expect(SETTING_ENTRIES.slice(23).some((entry) => entry.isSection)).toBe(false);
  });

  it('names only known sections and tabs', () => {
    for (const entry of SETTING_ENTRIES) {
      expect(CATEGORY_IDS, entry.id).toContain(entry.section);
      if (entry.tab !== undefined) expect(TAB_LABELS[`${entry.section}/${entry.tab}`], entry.id).toBeDefined();
    }
  });

  it.each([
    ['the Linux desktop', settingsConditions({ desktop: true, os: 'Linux', touchOnly: false, demo: false, ownStorageOpen: true }),
      { shown: ['section.system', 'section.commandLine', 'appearance.appZoom', 'security.clearClipboard', 'appearance.defaultApps', 'hotkeys.typing', 'storage.own'],
        hidden: ['security.blockCapture', 'section.autofill', 'security.phoneAutofill', 'trackers.healthSync', 'appearance.autoLocationNotes'] }],
    ['a touch-only demo in a browser', settingsConditions({ desktop: false, os: 'Linux', touchOnly: true, demo: true, ownStorageOpen: false }),
      { shown: ['hotkeys.vedud', 'security.pin'],
        hidden: ['section.hotkeys', 'hotkeys.typing', 'section.system', 'security.twoFactor', 'account.connectedAccounts', 'storage.own', 'security.clearClipboard'] }],
  ] as Array<[string, SettingsConditions, { shown: string[]; hidden: string[] }]>)('offers the right rows on %s', (_name, facts, { shown, hidden }) => {
    const offered = new Set(SETTING_ENTRIES.filter((entry) => conditionHolds(entry.shownOn, facts)).map((entry) => entry.id));
    for (const id of shown) expect(offered.has(id), id).toBe(true);
    for (const id of hidden) expect(offered.has(id), id).toBe(false);
  });
});
