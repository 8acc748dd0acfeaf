import { setLateFieldsEnabled, setSealingEnabled } from '../db/sealSwitches';
import { onSealedWriter } from './writerGeneration';

// A page that writes sealed rows turns both sealing switches on. Until then the database would
// store rows as given, so the boot turns them on even where no broadcast channel can announce the
// page: a note must never reach IndexedDB in the clear.

export function turnOnSealedWrites(): void {
  setSealingEnabled(true);
  setLateFieldsEnabled(true);
}

export function startSealedWrites(startWriter: () => unknown): void {
  onSealedWriter(turnOnSealedWrites);
  startWriter();
  turnOnSealedWrites();
}
