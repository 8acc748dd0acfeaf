// Slovenian names, towns and streets. Source and licence: README.md.
import type { CountryData } from '../personaTypes';

const data: CountryData = {
  code: 'SI',
  language: 'Slovenian',
  women: ['Marija', 'Ana', 'Maja', 'Irena', 'Mojca', 'Mateja', 'Nina', 'Barbara', 'Petra', 'Katja', 'Eva', 'Zala', 'Lara', 'Sara', 'Špela'],
  men: ['Franc', 'Janez', 'Marko', 'Ivan', 'Anton', 'Andrej', 'Jožef', 'Luka', 'Matej', 'Tomaž', 'Peter', 'Jan', 'Nejc', 'Žan', 'Rok'],
  surnames: ['Novak', 'Horvat', 'Krajnc', 'Kovačič', 'Zupančič', 'Potočnik', 'Kovač', 'Mlakar', 'Kos', 'Vidmar', 'Golob', 'Turk', 'Kralj', 'Zupan', 'Bizjak'],
  towns: [
    { city: 'Ljubljana', region: '', postalCodes: ['1000'] },
    { city: 'Maribor', region: '', postalCodes: ['2000'] },
    { city: 'Celje', region: '', postalCodes: ['3000'] },
    { city: 'Kranj', region: '', postalCodes: ['4000'] },
    { city: 'Koper', region: '', postalCodes: ['6000'] },
    { city: 'Novo mesto', region: '', postalCodes: ['8000'] },
    { city: 'Velenje', region: '', postalCodes: ['3320'] },
    { city: 'Ptuj', region: '', postalCodes: ['2250'] },
  ],
  streets: {
    Slovenian: {
      patterns: ['{name} {n}', '{name} ulica {n}'],
      names: ['Prešernova', 'Cankarjeva', 'Trubarjeva', 'Šolska', 'Cesta svobode', 'Gregorčičeva', 'Kidričeva', 'Tržaška', 'Vrtna', 'Lipova'],
    },
  },
};
export default data;
