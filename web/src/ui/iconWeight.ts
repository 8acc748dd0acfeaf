// The icon weight is a preference of the settings record; until that record exists the
// regular weight is used.
export type IconWeight = 'thin' | 'light' | 'regular' | 'bold' | 'fill' | 'duotone';

let weightSource: () => IconWeight = () => 'regular';

export function registerIconWeightSource(source: () => IconWeight): void {
  weightSource = source;
}

export function iconWeight(): IconWeight {
  return weightSource();
}
