// The shapes of the persona generator's data files.

export interface UsTown {
  city: string;
  state: string;
  /** Inclusive ZIP code ranges. */
  ranges: readonly (readonly [number, number])[];
}
export interface UsData {
  towns: readonly UsTown[];
  areaCodes: Readonly<Record<string, readonly string[]>>;
}

export interface Town {
  city: string;
  /** Empty where the country has no regions in its addresses. */
  region: string;
  postalCodes: readonly string[];
  /** The town's own language where it differs from the country's. */
  language?: string;
}

export interface StreetStyle {
  /** "{name}" and "{n}" are filled in. */
  patterns: readonly string[];
  names: readonly string[];
}

export interface CountryData {
  code: string;
  language: string;
  women: readonly string[];
  men: readonly string[];
  surnames: readonly string[];
  /** The feminine forms of `surnames`, in the same order, where the language has them. */
  womenSurnames?: readonly string[];
  /** Absent for the US, whose towns come from the US data. */
  towns?: readonly Town[];
  /** By language. */
  streets: Readonly<Record<string, StreetStyle>>;
}
