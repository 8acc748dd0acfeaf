// Czech names, towns and streets. Source and licence: README.md.
import type { CountryData } from '../personaTypes';

const data: CountryData = {
  code: 'CZ',
  language: 'Czech',
  women: ['Jana', 'Marie', 'Eva', 'Hana', 'Anna', 'Lenka', 'Kateřina', 'Lucie', 'Věra', 'Alena', 'Petra', 'Veronika', 'Tereza', 'Martina', 'Michaela'],
  men: ['Jiří', 'Jan', 'Petr', 'Josef', 'Pavel', 'Martin', 'Tomáš', 'Jaroslav', 'Miroslav', 'Zdeněk', 'Václav', 'Michal', 'František', 'Jakub', 'Lukáš'],
  surnames: ['Novák', 'Svoboda', 'Novotný', 'Dvořák', 'Černý', 'Procházka', 'Kučera', 'Veselý', 'Horák', 'Němec', 'Marek', 'Pospíšil', 'Pokorný', 'Hájek', 'Král'],
  // Family names take the feminine form for women.
  womenSurnames: ['Nováková', 'Svobodová', 'Novotná', 'Dvořáková', 'Černá', 'Procházková', 'Kučerová', 'Veselá', 'Horáková', 'Němcová', 'Marková', 'Pospíšilová', 'Pokorná', 'Hájková', 'Králová'],
  towns: [
    { city: 'Praha', region: 'Hlavní město Praha', postalCodes: ['110 00', '120 00', '130 00', '160 00'] },
    { city: 'Brno', region: 'Jihomoravský kraj', postalCodes: ['602 00', '612 00'] },
    { city: 'Ostrava', region: 'Moravskoslezský kraj', postalCodes: ['702 00', '708 00'] },
    { city: 'Plzeň', region: 'Plzeňský kraj', postalCodes: ['301 00', '326 00'] },
    { city: 'Olomouc', region: 'Olomoucký kraj', postalCodes: ['779 00'] },
    { city: 'Liberec', region: 'Liberecký kraj', postalCodes: ['460 01'] },
    { city: 'České Budějovice', region: 'Jihočeský kraj', postalCodes: ['370 01'] },
    { city: 'Hradec Králové', region: 'Královéhradecký kraj', postalCodes: ['500 02'] },
  ],
  streets: {
    Czech: {
      patterns: ['{name} {n}'],
      names: ['Nádražní', 'Školní', 'Zahradní', 'Husova', 'Palackého', 'Komenského', 'Masarykova', 'Lipová', 'Krátká', 'Polní', 'Luční', 'Smetanova'],
    },
  },
};
export default data;
