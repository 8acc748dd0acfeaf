// The date, clock, unit and journal-title fields of the settings record, as the date sheet edits them.

export type DateOrder = 'auto' | 'dmy' | 'mdy' | 'ymd';
export type ClockChoice = 'auto' | 'h23' | 'h12';
export type MeasurementUnits = 'metric' | 'imperial';
export type JournalTitleFormat = 'long' | 'iso' | 'iso-weekday' | 'short' | 'numeric';

export interface DateSettings {
  dateOrder: DateOrder;
  clock: ClockChoice;
  measurementUnits: MeasurementUnits;
  journalTitleFormat: JournalTitleFormat;
  journalTitleSuffix: string;
  journalTitlePattern: string;
}

export const DATE_DEFAULTS: DateSettings = {
  dateOrder: 'auto',
  clock: 'auto',
  measurementUnits: 'metric',
  journalTitleFormat: 'long',
  journalTitleSuffix: '',
  journalTitlePattern: '',
};

