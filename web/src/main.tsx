// The entry module. The desktop window shows once the page has loaded, and the page has loaded
// once its module scripts have run: the start-up code is a chunk of its own, so the window and its
// first frame are made ready while that code loads and runs. The style sheets stay here, in the
// page's head, so the first screen is never drawn without them.
import '@fontsource/inter/400.css';
import '@fontsource/inter/600.css';
import '@fontsource/literata/400.css';
import '@fontsource/jetbrains-mono/400.css';
import './styles/base.css';
import 'virtual:builtin-themes.css';
import { installChunkFailureHandler } from './boot/chunkFailure';

// Installed first, so that a failure of the start-up chunk itself is handled too.
installChunkFailureHandler();
void import('./boot/start');
