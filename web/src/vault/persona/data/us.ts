// US towns with their ZIP code ranges and the area codes of each state. Source and licence: README.md.
import type { UsData } from '../personaTypes';

// city|state|ranges: each range a 5-digit code or two codes joined by "-".
const TOWNS = `Springfield|IL|62701-62712 62794
Austin|TX|73301 78701-78759
Portland|OR|97201-97240
Madison|WI|53701-53726
Columbus|OH|43085 43201-43235
Raleigh|NC|27601-27617
Boise|ID|83701-83735
Albany|NY|12201-12212 12260
Tucson|AZ|85701-85750
Denver|CO|80201-80239
Burlington|VT|05401-05408
Savannah|GA|31401-31421
Omaha|NE|68101-68164
Richmond|VA|23218-23242
Sacramento|CA|94203-94299 95811-95838
Tallahassee|FL|32301-32317
Lexington|KY|40502-40517
Spokane|WA|99201-99224
Anchorage|AK|99501-99524
Santa Fe|NM|87501-87508`;

const AREA_CODES: Record<string, readonly string[]> = {
  IL: ['217', '312', '773'], TX: ['512', '737'], OR: ['503', '971'], WI: ['608'], OH: ['614', '380'], NC: ['919', '984'], ID: ['208', '986'],
  NY: ['518', '838'], AZ: ['520'], CO: ['303', '720'], VT: ['802'], GA: ['912'], NE: ['402', '531'], VA: ['804'], CA: ['916', '279'],
  FL: ['850', '448'], KY: ['859'], WA: ['509'], AK: ['907'], NM: ['505'],
};

const data: UsData = {
  towns: TOWNS.split('\n').map((line) => {
    const [city, state, ranges] = line.split('|') as [string, string, string];
    return {
      city,
      state,
      ranges: ranges.split(' ').map((range) => {
        const [from, to = from] = range.split('-') as [string, string?];
        return [Number(from), Number(to)] as const;
      }),
    };
  }),
  areaCodes: AREA_CODES,
};
export default data;
