// Telephone numbers the regulators keep for drama and fiction: ACMA's list for Australia, PTS's
// series for Sweden. No real subscriber can be reached on them. Source and licence: README.md.

/** Mobile numbers ACMA reserves for fiction, written as they are dialled. */
export const AU_FICTION_MOBILES: readonly string[] = [
  '0491 570 006', '0491 570 156', '0491 570 157', '0491 570 158', '0491 570 159', '0491 570 110', '0491 570 313', '0491 570 737',
  '0491 571 266', '0491 571 491', '0491 571 804', '0491 572 549', '0491 572 665', '0491 572 983', '0491 573 770', '0491 573 087',
];

/** The landline area code of each Australian state and territory. */
export const AU_STATE_AREA: Readonly<Record<string, string>> = { NSW: '02', ACT: '02', VIC: '03', TAS: '03', QLD: '07', SA: '08', WA: '08', NT: '08' };

/** Swedish regional fiction series by city; two digits follow. */
export const SE_FICTION_PREFIXES: Readonly<Record<string, string>> = { Stockholm: '08-465 004 ', Göteborg: '031-390 006 ', Malmö: '040-628 04 ' };
