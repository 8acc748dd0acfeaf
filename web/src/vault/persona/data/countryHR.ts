// Croatian names, towns and streets. Source and licence: README.md.
import type { CountryData } from '../personaTypes';

const data: CountryData = {
  code: 'HR',
  language: 'Croatian',
  women: ['Ana', 'Marija', 'Ivana', 'Kata', 'Mara', 'Nada', 'Petra', 'Maja', 'Lucija', 'Ema', 'Sara', 'Mia', 'Marta', 'Iva', 'Katarina'],
  men: ['Ivan', 'Marko', 'Josip', 'Stjepan', 'Tomislav', 'Ante', 'Luka', 'Petar', 'Mario', 'Nikola', 'Filip', 'Matej', 'David', 'Dario', 'Zoran'],
  surnames: ['Horvat', 'Kovačević', 'Babić', 'Marić', 'Jurić', 'Novak', 'Kovačić', 'Knežević', 'Vuković', 'Marković', 'Petrović', 'Matić', 'Tomić', 'Pavlović', 'Božić'],
  towns: [
    { city: 'Zagreb', region: 'Grad Zagreb', postalCodes: ['10000', '10010', '10090'] },
    { city: 'Split', region: 'Splitsko-dalmatinska', postalCodes: ['21000'] },
    { city: 'Rijeka', region: 'Primorsko-goranska', postalCodes: ['51000'] },
    { city: 'Osijek', region: 'Osječko-baranjska', postalCodes: ['31000'] },
    { city: 'Zadar', region: 'Zadarska', postalCodes: ['23000'] },
    { city: 'Pula', region: 'Istarska', postalCodes: ['52100'] },
    { city: 'Dubrovnik', region: 'Dubrovačko-neretvanska', postalCodes: ['20000'] },
    { city: 'Varaždin', region: 'Varaždinska', postalCodes: ['42000'] },
  ],
  streets: {
    Croatian: {
      patterns: ['{name} {n}', 'Ulica {name} {n}'],
      names: ['Ilica', 'Vukovarska', 'Frankopanska', 'Zagrebačka', 'Radićeva', 'Kolodvorska', 'Školska', 'Lipa', 'Gajeva', 'Trg bana Jelačića'],
    },
  },
};
export default data;
