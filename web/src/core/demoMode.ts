import { deployment } from '../boot/config';
import { isDemoMode } from '../boot/routes';

/** Demo mode of this page, decided from its address once. */
export const demoMode: boolean = typeof location === 'undefined' ? false : isDemoMode(location, deployment.demoHost);
