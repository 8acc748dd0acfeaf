// South African names, towns and streets. Source and licence: README.md.
import type { CountryData } from '../personaTypes';

const data: CountryData = {
  code: 'ZA',
  language: 'English',
  women: ['Thandi', 'Nomvula', 'Lerato', 'Zanele', 'Precious', 'Anele', 'Palesa', 'Sarah', 'Jessica', 'Michelle', 'Anna', 'Lindiwe', 'Ayanda', 'Naledi', 'Busisiwe'],
  men: ['Sipho', 'Thabo', 'Bongani', 'Mandla', 'Themba', 'Lwazi', 'Kagiso', 'Johan', 'Pieter', 'David', 'Michael', 'Tshepo', 'Lucky', 'Andile', 'Sibusiso'],
  surnames: ['Dlamini', 'Nkosi', 'Ndlovu', 'Khumalo', 'Mokoena', 'Mahlangu', 'Botha', 'Van der Merwe', 'Naidoo', 'Pillay', 'Smith', 'Mthembu', 'Sithole', 'Zulu', 'Nel'],
  towns: [
    { city: 'Johannesburg', region: 'Gauteng', postalCodes: ['2001', '2196'] },
    { city: 'Pretoria', region: 'Gauteng', postalCodes: ['0002', '0181'] },
    { city: 'Cape Town', region: 'Western Cape', postalCodes: ['8001', '7700'] },
    { city: 'Stellenbosch', region: 'Western Cape', postalCodes: ['7600'] },
    { city: 'Durban', region: 'KwaZulu-Natal', postalCodes: ['4001', '4091'] },
    { city: 'Gqeberha', region: 'Eastern Cape', postalCodes: ['6001'] },
    { city: 'Bloemfontein', region: 'Free State', postalCodes: ['9301'] },
    { city: 'Polokwane', region: 'Limpopo', postalCodes: ['0699'] },
  ],
  streets: {
    English: {
      patterns: ['{n} {name} Street', '{n} {name} Road', '{n} {name} Avenue', '{n} {name} Drive'],
      names: ['Protea', 'Jacaranda', 'Church', 'Main', 'Long', 'Oak', 'Kloof', 'Beach', 'Station', 'Voortrekker', 'Market', 'Acacia'],
    },
  },
};
export default data;
