// Norwegian names, towns and streets. Source and licence: README.md.
import type { CountryData } from '../personaTypes';

const data: CountryData = {
  code: 'NO',
  language: 'Norwegian',
  women: ['Anne', 'Inger', 'Kari', 'Marit', 'Ingrid', 'Liv', 'Eva', 'Berit', 'Astrid', 'Bjørg', 'Nora', 'Emma', 'Sara', 'Maja'],
  men: ['Jan', 'Per', 'Bjørn', 'Ole', 'Lars', 'Kjell', 'Knut', 'Arne', 'Svein', 'Thomas', 'Jakob', 'Emil', 'Henrik', 'Magnus', 'Sander'],
  surnames: ['Hansen', 'Johansen', 'Olsen', 'Larsen', 'Andersen', 'Pedersen', 'Nilsen', 'Kristiansen', 'Jensen', 'Karlsen', 'Johnsen', 'Pettersen', 'Eriksen', 'Berg', 'Haugen'],
  towns: [
    { city: 'Oslo', region: 'Oslo', postalCodes: ['0150', '0250', '0560'] },
    { city: 'Bergen', region: 'Vestland', postalCodes: ['5003', '5006'] },
    { city: 'Trondheim', region: 'Trøndelag', postalCodes: ['7010', '7030'] },
    { city: 'Stavanger', region: 'Rogaland', postalCodes: ['4006'] },
    { city: 'Tromsø', region: 'Troms', postalCodes: ['9008'] },
    { city: 'Kristiansand', region: 'Agder', postalCodes: ['4608'] },
    { city: 'Drammen', region: 'Buskerud', postalCodes: ['3015'] },
  ],
  streets: {
    Norwegian: {
      patterns: ['{name}veien {n}', '{name}gata {n}', '{name}vegen {n}'],
      names: ['Skole', 'Kirke', 'Stor', 'Bjørke', 'Furu', 'Strand', 'Løvå', 'Fjell', 'Elve', 'Åsen', 'Møller', 'Sjø'],
    },
  },
};
export default data;
