// German names, towns and streets. Source and licence: README.md.
import type { CountryData } from '../personaTypes';

const data: CountryData = {
  code: 'DE',
  language: 'German',
  women: ['Anna', 'Maria', 'Ursula', 'Monika', 'Petra', 'Sabine', 'Claudia', 'Julia', 'Katharina', 'Laura', 'Lena', 'Sophie', 'Hannah', 'Lea', 'Andrea', 'Birgit', 'Heike', 'Karin', 'Stefanie', 'Nicole'],
  men: ['Thomas', 'Michael', 'Andreas', 'Stefan', 'Peter', 'Klaus', 'Jürgen', 'Wolfgang', 'Frank', 'Markus', 'Lukas', 'Jonas', 'Felix', 'Maximilian', 'Paul', 'Tobias', 'Florian', 'Uwe', 'Dieter', 'Matthias'],
  surnames: ['Müller', 'Schmidt', 'Schneider', 'Fischer', 'Weber', 'Meyer', 'Wagner', 'Becker', 'Schulz', 'Hoffmann', 'Schäfer', 'Koch', 'Bauer', 'Richter', 'Klein', 'Wolf', 'Schröder', 'Neumann', 'Schwarz', 'Zimmermann'],
  towns: [
    { city: 'Berlin', region: 'Berlin', postalCodes: ['10115', '10243', '10405', '12043', '13353'] },
    { city: 'Hamburg', region: 'Hamburg', postalCodes: ['20095', '20249', '22765'] },
    { city: 'München', region: 'Bayern', postalCodes: ['80331', '80469', '81667'] },
    { city: 'Köln', region: 'Nordrhein-Westfalen', postalCodes: ['50667', '50733', '51103'] },
    { city: 'Frankfurt am Main', region: 'Hessen', postalCodes: ['60311', '60486', '65929'] },
    { city: 'Leipzig', region: 'Sachsen', postalCodes: ['04103', '04229', '04317'] },
    { city: 'Freiburg im Breisgau', region: 'Baden-Württemberg', postalCodes: ['79098', '79102', '79117'] },
    { city: 'Kiel', region: 'Schleswig-Holstein', postalCodes: ['24103', '24116'] },
  ],
  streets: {
    German: {
      patterns: ['{name}straße {n}', '{name}weg {n}', 'Am {name} {n}', '{name}platz {n}'],
      names: ['Linden', 'Berg', 'Schiller', 'Goethe', 'Garten', 'Kirch', 'Mühlen', 'Buchen', 'Wiesen', 'Rosen'],
    },
  },
};
export default data;
