// Process-wide switches of at-rest sealing. Kept apart from the database so the boot can turn them
// on without loading the database code into the entry chunk.

let sealing = false;
let lateFields = false;
/** Whether the notes table has no `type` index any more, so `type` may move into the sealed part. */
let typeIndexGone = false;

export function setSealingEnabled(on: boolean): void {
  sealing = on;
}

export function isSealingEnabled(): boolean {
  return sealing;
}

export function setLateFieldsEnabled(on: boolean): void {
  lateFields = on;
}

export function isLateFieldsEnabled(): boolean {
  return lateFields;
}

export function setTypeIndexGone(gone: boolean): void {
  typeIndexGone = gone;
}

export function isTypeIndexGone(): boolean {
  return typeIndexGone;
}

/** Late fields are sealed only once both the switch and the schema allow it. */
export function isLateGateOpen(): boolean {
  return lateFields && typeIndexGone;
}
