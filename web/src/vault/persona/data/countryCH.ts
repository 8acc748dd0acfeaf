// Swiss names, towns and streets. Source and licence: README.md.
import type { CountryData } from '../personaTypes';

const data: CountryData = {
  code: 'CH',
  language: 'German',
  women: ['Anna', 'Maria', 'Sandra', 'Nicole', 'Andrea', 'Laura', 'Sarah', 'Lea', 'Mia', 'Sophie', 'Julia', 'Céline', 'Chiara', 'Elena', 'Noemi'],
  men: ['Daniel', 'Peter', 'Thomas', 'Martin', 'Andreas', 'Christian', 'Marco', 'Luca', 'Noah', 'David', 'Simon', 'Lukas', 'Nicolas', 'Matteo', 'Reto'],
  surnames: ['Müller', 'Meier', 'Schmid', 'Keller', 'Weber', 'Huber', 'Schneider', 'Meyer', 'Steiner', 'Fischer', 'Brunner', 'Baumann', 'Gerber', 'Favre', 'Bernasconi'],
  towns: [
    { city: 'Zürich', region: 'ZH', postalCodes: ['8001', '8004', '8050'] },
    { city: 'Bern', region: 'BE', postalCodes: ['3011', '3013'] },
    { city: 'Basel', region: 'BS', postalCodes: ['4051', '4057'] },
    { city: 'Luzern', region: 'LU', postalCodes: ['6003', '6004'] },
    { city: 'St. Gallen', region: 'SG', postalCodes: ['9000'] },
    { city: 'Genève', region: 'GE', postalCodes: ['1201', '1205'], language: 'French' },
    { city: 'Lausanne', region: 'VD', postalCodes: ['1003', '1004'], language: 'French' },
    { city: 'Neuchâtel', region: 'NE', postalCodes: ['2000'], language: 'French' },
    { city: 'Lugano', region: 'TI', postalCodes: ['6900'], language: 'Italian' },
    { city: 'Bellinzona', region: 'TI', postalCodes: ['6500'], language: 'Italian' },
  ],
  streets: {
    German: {
      patterns: ['{name}strasse {n}', '{name}weg {n}', '{name}gasse {n}'],
      names: ['Bahnhof', 'Dorf', 'Kirch', 'Linden', 'Berg', 'Schul', 'Sonnen', 'See', 'Matten', 'Rosen'],
    },
    French: {
      patterns: ['Rue {name} {n}', 'Avenue {name} {n}', 'Chemin {name} {n}'],
      names: ['de la Gare', 'du Lac', 'des Alpes', 'du Midi', 'de la Poste', 'des Vignes', 'du Temple', 'de Lausanne'],
    },
    Italian: {
      patterns: ['Via {name} {n}', 'Piazza {name} {n}'],
      names: ['San Gottardo', 'Cantonale', 'della Posta', 'al Lago', 'dei Faggi', 'Nassa', 'Motta'],
    },
  },
};
export default data;
