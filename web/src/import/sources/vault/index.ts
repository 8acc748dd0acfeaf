// The password-manager sources of the import picker. Each reader loads only when its file is picked,
// so the picker itself stays light.
import { registerImportConverter } from '../../sources';

registerImportConverter('bitwarden', async (file, progress) => (await import('./bitwarden')).readBitwarden(file, progress));
registerImportConverter('browser-passwords', async (file, progress) => (await import('./passwordCsv')).readPasswordCsv(file, progress));

// The two KeePass cards share one reader: an .xml file is the XML export, anything else the CSV.
for (const source of ['keepassxc', 'keepass']) {
  registerImportConverter(source, async (file, progress) =>
    /\.xml$/i.test(file.name)
      ? (await import('./keepassXml')).readKeepassXml(file, progress, source)
      : (await import('./passwordCsv')).readPasswordCsv(file, progress, source),
  );
}

registerImportConverter('lastpass', async (file, progress) => (await import('./lastpass')).readLastPass(file, progress));
registerImportConverter('nordpass', async (file, progress) => (await import('./nordpass')).readNordPass(file, progress));
registerImportConverter('proton-pass', async (file, progress) => (await import('./protonPass')).readProtonPass(file, progress));
registerImportConverter('1password', async (file, progress) => (await import('./onePassword')).readOnePassword(file, progress));
registerImportConverter('enpass', async (file, progress) => (await import('./enpass')).readEnpass(file, progress));
registerImportConverter('dashlane', async (file, progress) => (await import('./dashlane')).readDashlane(file, progress));
registerImportConverter('msecure', async (file, progress) => (await import('./msecure')).readMsecure(file, progress));
