// Danish names, towns and streets. Source and licence: README.md.
import type { CountryData } from '../personaTypes';

const data: CountryData = {
  code: 'DK',
  language: 'Danish',
  women: ['Anne', 'Kirsten', 'Mette', 'Hanne', 'Susanne', 'Lene', 'Maria', 'Camilla', 'Louise', 'Sofie', 'Ida', 'Emma', 'Freja', 'Julie', 'Karen'],
  men: ['Peter', 'Jens', 'Lars', 'Michael', 'Henrik', 'Søren', 'Thomas', 'Jan', 'Niels', 'Rasmus', 'Mads', 'Frederik', 'Mikkel', 'Christian', 'Anders'],
  surnames: ['Nielsen', 'Jensen', 'Hansen', 'Pedersen', 'Andersen', 'Christensen', 'Larsen', 'Sørensen', 'Rasmussen', 'Jørgensen', 'Petersen', 'Madsen', 'Kristensen', 'Olsen', 'Thomsen'],
  towns: [
    { city: 'København', region: 'Hovedstaden', postalCodes: ['1050', '2100', '2200', '2300'] },
    { city: 'Aarhus', region: 'Midtjylland', postalCodes: ['8000', '8200'] },
    { city: 'Odense', region: 'Syddanmark', postalCodes: ['5000', '5200'] },
    { city: 'Aalborg', region: 'Nordjylland', postalCodes: ['9000'] },
    { city: 'Esbjerg', region: 'Syddanmark', postalCodes: ['6700'] },
    { city: 'Roskilde', region: 'Sjælland', postalCodes: ['4000'] },
    { city: 'Vejle', region: 'Syddanmark', postalCodes: ['7100'] },
  ],
  streets: {
    Danish: {
      patterns: ['{name}vej {n}', '{name}gade {n}', '{name}allé {n}'],
      names: ['Skov', 'Kirke', 'Mølle', 'Strand', 'Bøge', 'Ege', 'Skole', 'Søndre', 'Nørre', 'Vester', 'Rose', 'Lunde'],
    },
  },
};
export default data;
