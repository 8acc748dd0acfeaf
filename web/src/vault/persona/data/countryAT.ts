// Austrian names, towns and streets. Source and licence: README.md.
import type { CountryData } from '../personaTypes';

const data: CountryData = {
  code: 'AT',
  language: 'German',
  women: ['Anna', 'Maria', 'Elisabeth', 'Christina', 'Sabine', 'Andrea', 'Julia', 'Katharina', 'Lena', 'Sarah', 'Sophie', 'Theresa', 'Magdalena', 'Johanna', 'Barbara'],
  men: ['Johann', 'Josef', 'Franz', 'Michael', 'Thomas', 'Stefan', 'Andreas', 'Christian', 'Martin', 'Lukas', 'Florian', 'David', 'Tobias', 'Markus', 'Wolfgang'],
  surnames: ['Gruber', 'Huber', 'Bauer', 'Wagner', 'Müller', 'Pichler', 'Steiner', 'Moser', 'Mayer', 'Hofer', 'Leitner', 'Berger', 'Fuchs', 'Eder', 'Fischer'],
  towns: [
    { city: 'Wien', region: 'Wien', postalCodes: ['1010', '1050', '1100', '1160', '1220'] },
    { city: 'Graz', region: 'Steiermark', postalCodes: ['8010', '8020', '8045'] },
    { city: 'Linz', region: 'Oberösterreich', postalCodes: ['4020', '4030', '4040'] },
    { city: 'Salzburg', region: 'Salzburg', postalCodes: ['5020', '5023'] },
    { city: 'Innsbruck', region: 'Tirol', postalCodes: ['6020'] },
    { city: 'Klagenfurt', region: 'Kärnten', postalCodes: ['9020'] },
    { city: 'Bregenz', region: 'Vorarlberg', postalCodes: ['6900'] },
    { city: 'St. Pölten', region: 'Niederösterreich', postalCodes: ['3100'] },
  ],
  streets: {
    German: {
      patterns: ['{name}gasse {n}', '{name}straße {n}', '{name}weg {n}', 'Am {name} {n}'],
      names: ['Linden', 'Berg', 'Kirchen', 'Mühl', 'Schul', 'Garten', 'Wiesen', 'Birken', 'Feld', 'Anger'],
    },
  },
};
export default data;
